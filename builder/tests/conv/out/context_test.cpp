// The conversion context as a conversion starts it, and the driver's steps
// over it: the page table of names and the link patterns.
#include "conv/out/context.h"
#include "conv/out/steps.h"
#include "css/cells/sections.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace css::builder;
using conv::out::ConversionSettings;
using conv::out::HtmlPageContext;

TEST(Context, OpensAsTheSettingsSay) {
    ConversionSettings settings;
    settings.tab_width = 200;
    settings.second_text_value = 1000;
    settings.table_options = {1, 2, 3, 4};
    const auto context = conv::out::open_context(settings);
    const dom::WalkState& text = context->text;
    EXPECT_EQ(text.tab_width, 200u);
    EXPECT_EQ(text.pre_state, 0x18);
    EXPECT_EQ(text.previous_char, 0x0A);
    EXPECT_EQ(text.last_char, 0u);
    EXPECT_EQ(text.column, 0u);
    EXPECT_EQ(text.table_options, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(context->plain, (conv::out::PlainTextSettings{0x18, 80, 255}));
    EXPECT_EQ(context->style_states[0], 0u);
    EXPECT_EQ(context->style_states[1], 26u);
    EXPECT_EQ(context->style_states[79], 5u);

    const Converter& c = context->converter;
    // One default style per list, each in the record stream as an item.
    ASSERT_EQ(c.text_styles.size(), 1u);
    ASSERT_EQ(c.block_styles.size(), 1u);
    EXPECT_EQ(c.text_styles[0], TextStyle{});
    BlockStyle block{};
    block[4] = 10;
    EXPECT_EQ(c.block_styles[0], block);
    std::vector<std::uint8_t> stream = {60, 0};
    stream.resize(62, 0);
    stream.push_back(56);
    stream.push_back(0);
    stream.insert(stream.end(), block.begin(), block.end());
    EXPECT_EQ(c.record_stream, stream);
    EXPECT_EQ(c.last_item, 62u);
    EXPECT_EQ(c.text_style_uses, std::vector<std::uint32_t>{0});
    EXPECT_EQ(c.text_styles_added, 1u);
    EXPECT_EQ(c.block_styles_added, 1u);
    EXPECT_EQ(c.current_text_style, 0u);
    EXPECT_EQ(c.current_block_style, 0u);
    EXPECT_EQ(c.open_text_run, (css::builder::Run{0, 0}));
    EXPECT_EQ(c.last_text_run, (css::builder::Run{0, kNone}));
    EXPECT_EQ(c.open_block_run, (css::builder::Run{0, 0}));
    EXPECT_EQ(c.last_block_run, (css::builder::Run{0, kNone}));
    // No page open, no link pending, the page registers as a flush leaves them.
    EXPECT_EQ(c.page, PageRegisters{});
    EXPECT_EQ(c.page.open_page, kNone);
    EXPECT_EQ(c.pending, PendingLink{});
    EXPECT_EQ(c.pending.marker, kNone);
    EXPECT_TRUE(c.pages.empty());
    EXPECT_TRUE(c.names.empty());
    EXPECT_EQ(c.source_number, kNone);
    for (const std::int32_t level : c.block_levels) ASSERT_EQ(level, -1);
    EXPECT_EQ(c.block_depth, 0u);
    EXPECT_EQ(c.table_slot_offset, kNone);
    EXPECT_EQ(c.row_slot_offset, kNone);
    EXPECT_EQ(c.cell_slot_offset, kNone);
    EXPECT_EQ(c.tag_options, 0x866u);
    EXPECT_EQ(c.charset, 0u);
    EXPECT_EQ(c.anchor_set_handle, 0u);

    // Interning the default text style again appends nothing.
    Converter& m = context->converter;
    EXPECT_EQ(m.intern_text_style(TextStyle{}), 0u);
    EXPECT_EQ(m.record_stream, stream);
}

TEST(Context, FileUrlsStandUnderTheirCanonicalKey) {
    EXPECT_EQ(conv::out::name_key("http://H/A"), std::nullopt);
    EXPECT_EQ(conv::out::name_key("FILE:///C%3A/A b"), css::builder::NameKey(std::string("file:///c%3a/a%20b")));
    EXPECT_EQ(conv::out::name_key("file:///" + std::string(700, '#')), css::builder::NameKey(0x80000000u));
}

TEST(Context, DriverStepsKeepThePageTableInTheConverter) {
    conv::out::ConverterRun steps;
    ConversionSettings settings;
    ASSERT_TRUE(steps.open(settings));
    const Converter& c = steps.context()->converter;
    EXPECT_EQ(c.link_flags, 5u);
    EXPECT_EQ(c.image_word, 0x866u);
    EXPECT_EQ(c.max_image_width, 144u);
    EXPECT_EQ(c.flags_a & kFirstPageChoosesCharset, kFirstPageChoosesCharset);

    EXPECT_EQ(steps.add_source("file:///D/Notes.txt"), 0u);
    EXPECT_EQ(steps.add_source("file:///d/notes.txt"), 0u);  // the same name
    EXPECT_EQ(steps.add_source("file:///d/other.txt"), 1u);
    const auto first = steps.page_from(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url, "file:///D/Notes.txt");  // read under the spelling it was registered with
    EXPECT_EQ(first->depth, 0u);

    ASSERT_TRUE(steps.list_message(static_cast<std::uint32_t>(ListMessage::AppendExclude), "WC::*.gif"));
    EXPECT_EQ(c.exclude_patterns, std::vector<std::string>{"WC::*.gif"});
    EXPECT_FALSE(steps.list_message(0x5020099, {}));

    // Pages already converted or excluded are passed over.
    Converter& m = steps.context()->converter;
    m.names[1].flags = bits(NameFlag::Excluded);
    ASSERT_EQ(m.start_page("file:///d/notes.txt", 0), 0);
    EXPECT_FALSE(steps.page_from(0));
    steps.set_document_charset(106);
    EXPECT_EQ(m.charset, 106u);

    // Every page handed over widens the growth budget by its size.
    const std::uint64_t before = m.budget().limit();
    const std::vector<std::uint8_t> page(1000, 'x');
    HtmlPageContext html;
    EXPECT_FALSE(steps.convert_plain_page(page, *first, 0));
    EXPECT_FALSE(steps.convert_html_page(page, *first, html));
    EXPECT_EQ(m.budget().limit(), before + 2 * 1000 * kBudgetPerInputByte);
}

// After a closing step fails nothing of the Converter is read again: the
// assembly has no sections to write and refuses.
TEST(Context, AFailedClosingStepDropsTheConverter) {
    conv::out::ConverterRun steps;
    ASSERT_TRUE(steps.open(ConversionSettings{}));
    const auto index = steps.add_source("file:///d/notes.txt");
    const std::vector<std::uint8_t> text = {'a', '\n'};
    ASSERT_TRUE(steps.convert_plain_page(text, conv::out::PageEntry{"file:///d/notes.txt", index, 0, 0}, 0));
    // The page is still open: the section building refuses it.
    const auto built = steps.build_sections(0, 0x866);
    ASSERT_FALSE(built);
    ASSERT_TRUE(built.error().is_refusal());
    EXPECT_EQ(built.error().refusal().label, css::cells::kLabelOpenPage);
    EXPECT_EQ(steps.context(), nullptr);
    EXPECT_FALSE(steps.assemble(0, docdate::DocDate{}, {}));
    EXPECT_FALSE(steps.write_bookmark_names());
}

}  // namespace
