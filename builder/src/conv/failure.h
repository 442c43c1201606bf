// Why a conversion, or one of its steps, failed: a 32-bit status in the
// 0x8xxxxxxx range or a refusal naming a case the converter does not handle.
// The same value the record writer returns, so a writer failure passes up
// through the converter unchanged.
#pragma once

#include "store/store.h"

namespace conv {

using Failure = store::WriterError;

template <class T>
using Result = store::Result<T>;

}  // namespace conv
