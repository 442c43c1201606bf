/*
 * Defines high(), which returns one more than the lower layer's low().
 */
#pragma once

#include "low/low.h"

inline int high() { return low() + 1; }
