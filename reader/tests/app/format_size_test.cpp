#include "app/format_size.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatSize, DecimalUnitsWithADecimalCommaBelowTen) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 o"},           {999, "999 o"},        {1000, "1,0 Ko"},     {1250, "1,2 Ko"},
        {1350, "1,4 Ko"},     {9960, "10,0 Ko"},     {9999, "10,0 Ko"},    {10'000, "10 Ko"},    {12'500, "13 Ko"},    {999'500, "1000 Ko"},
        {1'000'000, "1,0 Mo"}, {1'500'000, "1,5 Mo"}, {10'000'000, "10 Mo"}, {250'000'000, "250 Mo"}, {7'000'000'000'000, "7000 Go"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(app::format_size(bytes), text) << bytes;
}

}  // namespace
