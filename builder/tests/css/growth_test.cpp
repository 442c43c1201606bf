// Crafted input cannot make the output state outgrow memory: rows added
// ahead, pushes of new styles and appended text each end in the growth
// budget's refusal, in a child process whose address space is limited to a
// little above the budget (without the limit where a sanitizer reserves its
// own shadow memory). A conversion that outgrows it ends with 0x8007000E.
#include "conv/out/driver.h"
#include "css/builder.h"

#include <gtest/gtest.h>

#include "support/limited_child.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace css::builder;

// Runs `bomb` on a fresh Converter in a child limited to the budget and
// `headroom` more; what ended it: "budget" with the bytes counted, or what went wrong.
std::string in_child(const std::function<void(Converter&)>& bomb, std::uint64_t headroom) {
    return fixtures::text_from_limited_child(
        kBaseBudget + headroom,
        [&]() -> std::string {
            Converter c;
            try {
                bomb(c);
                return "ended without refusal";
            } catch (const OutOfBudget&) {
                return c.budget().used() <= c.budget().limit() ? "budget" : "budget passed";
            } catch (const std::bad_alloc&) {
                return "memory ran out first";
            }
        },
        120000);
}

constexpr std::uint64_t kHeadroom = std::uint64_t{96} << 20;

TEST(Growth, RowsAddedAhead) {
    const auto bomb = [](Converter& c) {
        // A table whose one row is at 76; every call adds 65535 rows after the last.
        c.table_stream.assign(120, 0);
        const std::uint32_t row = 76, none = kNone;
        std::memcpy(c.table_stream.data() + 44, &row, 4);
        std::memcpy(c.table_stream.data() + 52, &none, 4);
        c.table_stream_end = 120;
        if (c.load_table_slot(0) != 0) return;
        for (;;)
            if (c.add_rows(0, CellRecord{}, c.table_stream_end, 0xFFFF, 1, 0) != 0) return;
    };
    EXPECT_EQ(in_child(bomb, kHeadroom), "budget");
}

TEST(Growth, PushesOfNewStyles) {
    const auto bomb = [](Converter& c) {
        TextStyle t{};
        BlockStyle b{};
        for (std::uint32_t i = 0;; ++i) {
            std::memcpy(t.data() + 8, &i, 4);
            std::memcpy(b.data() + 8, &i, 4);
            c.push_style(i, &t, &b);
            c.append_text(std::vector<std::uint8_t>{'x'});
        }
    };
    EXPECT_EQ(in_child(bomb, kHeadroom), "budget");
}

TEST(Growth, AppendedText) {
    const auto bomb = [](Converter& c) {
        const std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 'x');
        for (;;) {
            c.append_text(chunk);
            c.append_newline(1);
        }
    };
    EXPECT_EQ(in_child(bomb, kHeadroom), "budget");
    // Input raises the budget by its bytes: the same text fits a larger page.
    Converter c;
    c.budget().add_input(std::uint64_t{1} << 20);
    EXPECT_EQ(c.budget().limit(), kBaseBudget + kBudgetPerInputByte * (std::uint64_t{1} << 20));
}

// The driver turns the refusal into the conversion's status, on the page it arose.
class OutgrowingSteps final : public conv::out::ConverterSteps {
public:
    conv::Result<void> open(const conv::out::ConversionSettings&) override { return {}; }
    conv::Result<void> list_message(std::uint32_t, std::string_view) override { return {}; }
    conv::Result<void> add_external_document(const conv::out::ExternalDocument&) override { return {}; }
    std::uint32_t add_source(std::string_view url) override {
        url_ = url;
        return 0;
    }
    std::optional<conv::out::PageEntry> page_from(std::uint32_t from) override {
        if (from > 0) return std::nullopt;
        return conv::out::PageEntry{url_, 0, 0, 0};
    }
    conv::Result<std::uint32_t> convert_html_page(std::span<const std::uint8_t>, const conv::out::PageEntry&,
                                                  conv::out::HtmlPageContext&) override {
        throw OutOfBudget();
    }
    conv::Result<std::uint32_t> convert_plain_page(std::span<const std::uint8_t>, const conv::out::PageEntry&,
                                                   std::uint32_t) override {
        throw OutOfBudget();
    }
    void set_document_charset(std::uint32_t) override {}
    conv::Result<void> load_images(std::uint32_t, std::uint32_t) override { return {}; }
    conv::Result<void> convert_bookmarks(std::string_view, std::uint32_t) override { return {}; }
    conv::Result<void> finish(std::optional<std::string_view>) override { return {}; }
    conv::Result<conv::out::BuiltSections> build_sections(std::uint32_t, std::uint32_t) override {
        return conv::out::BuiltSections{};
    }
    conv::Result<std::vector<conv::out::Bytes>> write_link_names() override {
        return std::vector<conv::out::Bytes>{};
    }
    conv::Result<std::vector<conv::out::Bytes>> assemble(std::uint32_t, const docdate::DocDate&,
                                                         std::vector<conv::out::Bytes>) override {
        return std::vector<conv::out::Bytes>{};
    }
    conv::Result<std::optional<conv::out::Bytes>> write_bookmark_names() override {
        return std::optional<conv::out::Bytes>{};
    }

private:
    std::string url_;
};

TEST(Growth, TheConversionEndsWithItsStatus) {
    conv::out::ConversionJob job;
    job.sources = {"/nowhere/page.txt"};
    conv::out::SourceContent content{"/nowhere/page.txt", {'a'}};
    job.source_contents.push_back(content);
    OutgrowingSteps steps;
    const auto result = conv::out::run_conversion(job, docdate::DocDate{}, steps);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().failure.is_status());
    EXPECT_EQ(result.error().failure.status_code(), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(result.error().file, "/nowhere/page.txt");
}

}  // namespace
