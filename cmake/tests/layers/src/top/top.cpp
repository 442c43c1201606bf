/*
 * Defines top() from both lower layers: high() plus low() gives 2 + 1 = 3.
 */
#include "high/high.h"
#include "low/low.h"
#include "other/other.h"

int top() { return high() + low(); }
