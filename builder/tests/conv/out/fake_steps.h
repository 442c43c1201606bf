// A converter for driving tests: it records every call the driver makes, in
// order, fails the step a test names, and makes a real document of the plain
// pages it is given (their bytes as the text, through the writer's assembly).
#pragma once

#include "conv/out/driver.h"
#include "zuvu/zuvu.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace convtest {

using conv::Failure;
using conv::Result;
using conv::out::Bytes;
using conv::out::PageEntry;

// Every step except add_source, set_document_charset and page_from goes through step(), which
// records the call string and returns the failure stored under its first word, so a test fails any
// such step by naming it.
class FakeSteps : public conv::out::ConverterSteps {
public:
    std::vector<std::string> calls;       // "step arguments", in order
    // Keyed by the call's first word: "plain" fails a call such as "plain 0 charset=0".
    std::map<std::string, Failure> fail;  // step name -> its failure
    std::vector<PageEntry> table;         // pages beyond the sources, as the test lays them out
    std::optional<Failure> deferred;      // left in the HTML page context
    std::uint32_t html_charset = 0;
    std::optional<std::string> section_warning;
    std::uint8_t image_depths = 0;
    std::optional<Bytes> bookmark_record;
    bool real_records = false;  // assemble through the writer, else `records`
    // The default record zero is kRecordZeroSize bytes of 0xEE, so tests can see which bytes the
    // driver patched; it is followed by the 00 08 closing record.
    std::vector<Bytes> records{Bytes(zuvu::kRecordZeroSize, 0xEE), Bytes{0, 8, 0, 0, 0, 0, 0, 0}};
    Bytes text;                 // what the page converters were given
    bool program_error = false; // assemble throws as a writer bug would

    Result<void> open(const conv::out::ConversionSettings& s) override {
        return step("open link_flags=" + std::to_string(s.link_flags) + " image=" + hex(s.image_word()));
    }
    Result<void> list_message(std::uint32_t message, std::string_view pattern) override {
        return step("list " + hex(message) + (pattern.empty() ? "" : " " + std::string(pattern)));
    }
    Result<void> add_external_document(const conv::out::ExternalDocument& d) override { return step("external " + d.name); }
    // Returns the index of an entry with exactly the same URL, otherwise one past the largest
    // index in the table: with an entry at index 0, a new URL gets 1. It never fails.
    std::uint32_t add_source(std::string_view url) override {
        calls.push_back("add_source " + std::string(url));
        std::uint32_t index = 0;
        for (const PageEntry& p : table) {
            if (p.url == url) return p.index;
            index = std::max(index, p.index + 1);
        }
        table.push_back({std::string(url), index, 0, index});
        return index;
    }
    // Picks the lowest index at or above from, whatever the entries' order in the table.
    std::optional<PageEntry> page_from(std::uint32_t from) override {
        const PageEntry* first = nullptr;
        for (const PageEntry& p : table)
            if (p.index >= from && (!first || p.index < first->index)) first = &p;
        return first ? std::optional(*first) : std::nullopt;
    }
    Result<std::uint32_t> convert_html_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                            conv::out::HtmlPageContext& context) override {
        // The deferred refusal is set before the step can fail, so a failing html step still
        // leaves it in the context.
        context.deferred_refusal = deferred;
        if (auto r = step("html " + std::to_string(page.index)); !r) return r.error();
        text.insert(text.end(), bytes.begin(), bytes.end());
        return html_charset;
    }
    Result<std::uint32_t> convert_plain_page(std::span<const std::uint8_t> bytes, const PageEntry& page,
                                             std::uint32_t charset) override {
        if (auto r = step("plain " + std::to_string(page.index) + " charset=" + std::to_string(charset)); !r)
            return r.error();
        text.insert(text.end(), bytes.begin(), bytes.end());
        // Reports the charset it was given as the page's charset.
        return charset;
    }
    void set_document_charset(std::uint32_t charset) override {
        calls.push_back("document_charset " + std::to_string(charset));
    }
    Result<void> load_images(std::uint32_t flags, std::uint32_t limit) override {
        return step("load_images " + std::to_string(flags) + " " + std::to_string(limit));
    }
    Result<void> convert_bookmarks(std::string_view path, std::uint32_t charset) override {
        return step("bookmarks " + std::string(path) + " " + std::to_string(charset));
    }
    Result<void> finish(std::optional<std::string_view> title) override {
        return step(title ? "finish " + std::string(*title) : "finish none");
    }
    Result<conv::out::BuiltSections> build_sections(std::uint32_t table, std::uint32_t image) override {
        if (auto r = step("sections " + std::to_string(table) + " " + hex(image)); !r) return r.error();
        return conv::out::BuiltSections{section_warning, image_depths};
    }
    Result<std::vector<Bytes>> write_link_names() override {
        if (auto r = step("link_names"); !r) return r.error();
        return std::vector<Bytes>{};
    }
    Result<std::vector<Bytes>> assemble(std::uint32_t charset, const docdate::DocDate& date,
                                        std::vector<Bytes>) override {
        if (auto r = step("assemble " + std::to_string(charset)); !r) return r.error();
        if (program_error) throw store::ProgramError("a record used after it was forgotten");
        // Unless real_records is set, the preset records are returned and the text is ignored.
        if (!real_records) return records;
        zuvu::WriterInput in;
        in.text = text;
        in.pages.push_back({0, 0});
        zuvu::AssemblyOptions options;
        // Charset 0 is assembled as 2252, and only 106 selects 2.
        options.charset = charset == 0 ? 2252 : charset;
        options.selector = charset == 106 ? 2 : 1;
        auto done = zuvu::assemble(in, options, docdate::pack(date), {}, {});
        if (!done) return done.error();
        return std::move(done->records);
    }
    Result<std::optional<Bytes>> write_bookmark_names() override {
        if (auto r = step("bookmark_names"); !r) return r.error();
        return bookmark_record;
    }

private:
    static std::string hex(std::uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%#x", v);
        return b;
    }
    // The step name is the call text up to its first space, or the whole call if there is none;
    // success unless a failure is stored under that name.
    Result<void> step(std::string call) {
        calls.push_back(call);
        const auto name = call.substr(0, call.find(' '));
        if (const auto f = fail.find(name); f != fail.end()) return f->second;
        return {};
    }
};

}  // namespace convtest
