// Test seam of the script layer: make a chosen call fail.
#pragma once

#include "gdi/fail_seam.h"

namespace usp::testing {

enum class Call { ScriptStringAnalyse, ScriptStringCpToX, Count };

// While alive, every call of kind `call` fails (E_FAIL) after `after` calls that succeed.
using FailCall = gdi::testing::FailScope<Call>;

// The analyses made and not freed yet: what callers must give back.
int live_analyses();

}  // namespace usp::testing
