#include "loading/loading.h"

#include "config/document_key.h"
#include "read/charset.h"
#include "read/sections.h"
#include "sys/sys.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace loading {

namespace rd = qr::read;

std::string LoadError::fmt() const {
    struct Text {
        std::string operator()(const Io& e) const { return "cannot read the file: " + e.text; }
        std::string operator()(const Empty&) const { return "the file is empty"; }
        std::string operator()(const Format& e) const { return e.error.fmt(); }
        std::string operator()(const TooLarge& e) const {
            return fmt::format("the file is too large ({} MB): an vAzir document never exceeds 4 GiB",
                               e.size / 1'048'576);
        }
    };
    return std::visit(Text{}, v_);
}

pageview::PageView& OpenDocument::current_view() { return pageview::decode_page_cached(pages, document, current_page); }

pageview::ReadyView* OpenDocument::current_ready() {
    return const_cast<pageview::ReadyView*>(std::as_const(*this).current_ready());
}

const pageview::ReadyView* OpenDocument::current_ready() const {
    for (const pageview::PageCache::Entry& e : pages.entries)
        if (e.page == current_page) return e.view->ready();
    return nullptr;
}

qr::read::TextCharset OpenDocument::charset() const {
    return rd::charset::text_charset(document->text_flags, document->mib_enum);
}

std::uint32_t OpenDocument::page_start(std::uint32_t p) const {
    const auto range = document->page_range(p);
    return range ? range->first : 0;
}

namespace {

std::string title_of(const rd::doc::Document& d, const std::filesystem::path& path) {
    if (!sys::is_blank(d.name)) return d.name;
    return sys::utf8::sanitize(path.filename().native());
}

std::string date_text(const rd::doc::DocDate& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

LoadResult load_document(const std::filesystem::path& path, std::uint32_t start_page) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return LoadError(LoadError::Io{sys::error_text(ec.value())});
    if (std::filesystem::is_regular_file(status)) {
        const std::uint64_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > MAX_DOCUMENT_BYTES) return LoadError(LoadError::TooLarge{size});
    }
    sys::ReadResult r = sys::read_file(path.native(), MAX_DOCUMENT_BYTES);
    if (!r.ok()) {
        switch (r.failure->kind) {
            case sys::ReadError::Open:
            case sys::ReadError::Io:
                return LoadError(LoadError::Io{sys::error_text(r.failure->error_number)});
            case sys::ReadError::NotRegular:
                return LoadError(LoadError::Io{"not a regular file"});
            case sys::ReadError::TooLarge:  // it grew while being read
                return LoadError(LoadError::TooLarge{MAX_DOCUMENT_BYTES + 1});
        }
    }
    if (r.bytes.empty()) return LoadError(LoadError::Empty{});
    const std::size_t head = std::min<std::size_t>(r.bytes.size(), 78);
    if (auto kind = rd::doc::document_kind(rd::ByteSpan(r.bytes.data(), head)); !kind)
        return LoadError(LoadError::Format{kind.error()});
    const std::uint64_t file_size = r.bytes.size();
    auto classified = rd::doc::classify_document(std::move(r.bytes));
    if (!classified) return LoadError(LoadError::Format{classified.error()});

    auto open = std::make_unique<OpenDocument>();
    open->document = std::move(*classified);
    const rd::doc::Document& d = *open->document;
    open->path = path;
    open->title = title_of(d, path);
    open->date_text = date_text(d.date);
    open->file_size = file_size;
    const auto& starts = rd::page::page_starts(d);
    open->page_count = starts ? static_cast<std::uint32_t>(starts->size()) : 0;
    open->current_page = open->page_count == 0 ? 0 : std::min(start_page, open->page_count - 1);
    if (open->page_count > 0) open->current_view();
    open->key = config::document_key(path);
    return open;
}

}  // namespace loading
