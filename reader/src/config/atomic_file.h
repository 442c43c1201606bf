// Replacing a file whole (the settings file, the trimmed log): one implementation
// in sys, shared with the registry store so the whole process draws its temporary
// names from one counter.
#pragma once

#include "sys/atomic_file.h"

namespace config {

using sys::TEMP_COUNTER;
using sys::write_atomically;

}  // namespace config
