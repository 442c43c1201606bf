// The date a converted document carries: SOURCE_DATE_EPOCH when it holds a
// valid count of seconds (so builds can be reproduced), else the local time.
#pragma once

#include "docdate/docdate.h"
#include "sys/paths.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace crawl {

// `env` reads the environment (by default the process's).
docdate::DocDate document_date(const sys::EnvReader& env = {});

// Seconds since 1970 from a SOURCE_DATE_EPOCH value: Unicode white space around
// it, one optional '+', decimal digits up to 2^64 - 1. Nothing otherwise.
std::optional<std::uint64_t> parse_epoch(std::string_view value);

// The UTC calendar date and time of a count of seconds since 1970; a year past
// 65535 gives 65535-12-31 23:59:59.
docdate::DocDate utc_date(std::uint64_t seconds);

// The system's local date and time now.
docdate::DocDate local_date();

}  // namespace crawl
