// Reading a document file into the document the window shows, or the reason it cannot
// be shown; and the window's document state.
//
// For now every opening reads the file on the calling thread and only Palm databases
// open: a file of any other kind gets the format error of its header. The converter and
// the loader thread with its progress and cancel come later.
#pragma once

#include "config/document_key.h"
#include "images/texture_cache.h"
#include "pageview/page_cache.h"
#include "read/doc.h"
#include "read/error.h"
#include "read/page.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace loading {

// Why an opening failed.
class LoadError {
public:
    struct Io {
        std::string text;  // the system's words
    };
    struct Empty {};
    struct Format {
        qr::read::FormatError error;
    };
    struct TooLarge {
        std::uint64_t size = 0;  // bytes
    };

    LoadError(Io v) : v_(std::move(v)) {}
    LoadError(Empty v) : v_(v) {}
    LoadError(Format v) : v_(v) {}
    LoadError(TooLarge v) : v_(v) {}

    template <class V>
    const V* get_if() const { return std::get_if<V>(&v_); }

    // The English text: "cannot read the file: …", "the file is empty", the format
    // error's text, "the file is too large (… MB): …".
    std::string fmt() const;

private:
    std::variant<Io, Empty, Format, TooLarge> v_;
};

// The most a document file may hold.
inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = std::uint64_t{4} << 30;

// The shown document.
struct OpenDocument {
    std::filesystem::path path;  // as opened
    std::string title;
    std::string date_text;       // "YYYY-MM-DD hh:mm:ss" of the document's date
    // The decoded pages around the current one, with their view state.
    pageview::PageCache pages;
    images::TextureCache textures;
    // The page the central panel showed in the previous frame; none before the first.
    std::optional<std::uint32_t> last_shown_page;
    std::vector<std::string> warnings;
    std::optional<config::DocumentKey> key;  // none when the file could not be identified
    std::shared_ptr<const qr::read::doc::Document> document;
    std::uint64_t file_size = 0;
    std::uint32_t page_count = 0;
    std::uint32_t current_page = 0;

    // The current page's view, decoded now when it is not cached. Needs a page.
    pageview::PageView& current_view();
    // The current page's view when it is cached and decoded; null otherwise.
    pageview::ReadyView* current_ready();
    const pageview::ReadyView* current_ready() const;
    // The document's text encoding, and how many positions a character takes in it.
    qr::read::TextCharset charset() const;
    layout::EncodingClass encoding() const { return layout::encoding_class(charset()); }
    // The text offset where page `p` starts; 0 without a page-start table entry.
    std::uint32_t page_start(std::uint32_t p) const;
};

// The single answer of an opening.
using LoadResult = std::variant<std::unique_ptr<OpenDocument>, LoadError>;

// Reads the file at `path`, classifies it, decodes `start_page` (at most the last page)
// into the page cache and identifies the file for its settings entry.
LoadResult load_document(const std::filesystem::path& path, std::uint32_t start_page);

// What the window shows: nothing, a document, or why the last opening failed.
struct DocumentState {
    struct Empty {};
    struct Failed {
        std::filesystem::path path;
        std::string error;  // the load error's text
    };
    std::variant<Empty, std::unique_ptr<OpenDocument>, Failed> state;

    OpenDocument* loaded() {
        auto* d = std::get_if<std::unique_ptr<OpenDocument>>(&state);
        return d != nullptr ? d->get() : nullptr;
    }
    const OpenDocument* loaded() const {
        const auto* d = std::get_if<std::unique_ptr<OpenDocument>>(&state);
        return d != nullptr ? d->get() : nullptr;
    }
    const Failed* failed() const { return std::get_if<Failed>(&state); }
    bool empty() const { return std::holds_alternative<Empty>(state); }
};

}  // namespace loading
