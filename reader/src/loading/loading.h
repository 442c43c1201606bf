// Reading a document file into the document the window shows, or the reason it cannot
// be shown; the loader thread that does it away from the window; and the window's
// document state.
//
// Palm databases (by name or by their header) are read whole in 4 MiB steps, so the
// window can show the progress and the user can give the opening up between steps; any
// other file goes through the converter first.
#pragma once

#include "config/document_key.h"
#include "crawl/entry.h"
#include "images/texture_cache.h"
#include "pageview/page_cache.h"
#include "read/doc.h"
#include "read/error.h"
#include "read/page.h"
#include "sys/channel.h"
#include "sys/thread.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    struct Cancelled {};
    struct Conversion {
        std::string text;  // the converter's own text, as it gave it
    };
    struct TooLargeToConvert {
        std::uint64_t size = 0;   // bytes
        std::uint64_t limit = 0;  // bytes
    };

    LoadError(Io v) : v_(std::move(v)) {}
    LoadError(Empty v) : v_(v) {}
    LoadError(Format v) : v_(v) {}
    LoadError(TooLarge v) : v_(v) {}
    LoadError(Cancelled v) : v_(v) {}
    LoadError(Conversion v) : v_(std::move(v)) {}
    LoadError(TooLargeToConvert v) : v_(v) {}

    template <class V>
    const V* get_if() const { return std::get_if<V>(&v_); }

    // The English text: "cannot read the file: …", "the file is empty", the format
    // error's text, "the file is too large (… MB): …", "opening cancelled", the
    // converter's text on one line, "the file is too large to be converted (…)".
    std::string fmt() const;

private:
    std::variant<Io, Empty, Format, TooLarge, Cancelled, Conversion, TooLargeToConvert> v_;
};

// The most a document file may hold.
inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = std::uint64_t{4} << 30;
// The most the converter is handed.
inline constexpr std::uint64_t MAX_CONVERTED_BYTES = std::uint64_t{64} << 20;
// Between two reads of this size the progress moves and the cancel flag is seen.
inline constexpr std::uint64_t READ_STEP = std::uint64_t{4} << 20;
// How many bytes of a file's start tell a Palm database.
inline constexpr std::size_t HEADER_BYTES = 78;

// One opening's progress, shared by the loader and the window. No order between the
// three is relied on: a bar one step behind is fine.
struct LoadProgress {
    std::atomic<std::uint64_t> bytes_read{0};
    std::atomic<std::uint64_t> total{0};  // the file's size; 0 until known
    std::atomic<bool> cancel{false};      // set by the window only
};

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
    std::vector<std::string> warnings;  // the converter's; none for a Palm database
    std::optional<config::DocumentKey> key;  // none when the file could not be identified
    std::shared_ptr<const qr::read::doc::Document> document;
    std::uint64_t file_size = 0;  // for a converted file, the source's size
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

// The converter as the loader calls it: a document or the converter's error text.
using Converter = std::function<crawl::ConvertResult(const std::string& path)>;

// Starts a thread; tests make it fail, or never run the body.
using Spawner = std::function<sys::SpawnResult(std::string name, std::function<void()> body)>;

// What tests change of an opening; the defaults are the program's.
struct LoadHooks {
    Converter convert;  // empty: crawl::convert_path
    // Called on the reading thread after each 4 MiB step, with the progress as it stands.
    std::function<void(const LoadProgress&)> after_step;
    Spawner spawn;  // empty: sys::spawn_thread
};

// Whether a file of `size` bytes may be a document at all (4 GiB passes, one byte more does not).
constexpr bool within_document_limit(std::uint64_t size) { return size <= MAX_DOCUMENT_BYTES; }

// Whether the file name alone makes `path` a Palm database: an extension of exactly
// "pdb" or "prc" in any letter case, after a dot that does not start the name.
bool palm_name(const std::filesystem::path& path);

// The LoadError::Io text of an opening stopped by an internal failure, or whose loader
// ended without an answer.
inline constexpr std::string_view OPENING_STOPPED = "the opening stopped before its end";

// Reads the file at `path`, converting it first unless it is a Palm database, classifies
// it, decodes `start_page` (at most the last page) into the page cache and identifies the
// file for its settings entry. Reports through `progress` and stops when its cancel flag
// is set. Never throws: every failure, running out of memory included, is a LoadError; any
// other exception is logged as an internal failure and becomes LoadError::Io with
// OPENING_STOPPED.
LoadResult load_document(const std::filesystem::path& path, std::uint32_t start_page, LoadProgress& progress,
                         const LoadHooks& hooks = {});

// The converter on `path` behind a guard: its error text becomes LoadError::Conversion;
// running out of memory is LoadError::Io; any other exception is logged as an internal
// failure of the converter and becomes "the conversion of … stopped on an internal error".
vazir::Result<crawl::ConvertedDocument, LoadError> convert_file(const std::filesystem::path& path,
                                                               const Converter& convert = {});

// The next line of `text` from `pos` that holds more than white space, trimmed of it;
// none at the end. A line ends at "\n" (a "\r" before it belongs to the end).
std::optional<std::string_view> next_nonempty_line(std::string_view text, std::size_t& pos);
// The text's non-empty lines, trimmed, joined by single spaces.
std::string single_line(std::string_view text);

// Asks the window for a frame; callable from any thread.
using Repaint = std::function<void()>;

// The body of the "load" thread: reads the file, sends the one result (dropped when the
// window gave the opening up), then asks for a repaint.
void load_document_thread(const std::filesystem::path& path, std::uint32_t start_page,
                          const std::shared_ptr<LoadProgress>& progress, const sys::Sender<LoadResult>& sender,
                          const Repaint& repaint, const LoadHooks& hooks = {});

// An opening running on its own thread: where its result arrives and its progress.
struct Loader {
    sys::Receiver<LoadResult> receiver;
    std::shared_ptr<LoadProgress> progress;
};

// Starts the "load" thread on `path`, detached. A thread that cannot start leaves its
// failure, a LoadError::Io, waiting in the receiver, so it arrives as any result does.
Loader start_loader(const std::filesystem::path& path, std::uint32_t start_page, Repaint repaint,
                    LoadHooks hooks = {});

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
