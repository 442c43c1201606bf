/*
 * Reads and writes the settings file: a header line "quorvin-reader-settings 1", then one setting
 * per line as words, then document entries made of "doc", "last" and "mark" lines. parse strips a
 * UTF-8 BOM and checks the header. Each line goes first to Parser::plain_mark, a fast path, and
 * otherwise is split into words for Parser::line. finish then flushes, derives the text size and
 * prunes. settings_text writes everything within MAX_SETTINGS_BYTES, dropping non-UTF-8 paths and
 * cutting entries at the limit. save_text creates the folder, logs what was dropped and writes
 * atomically. Unknown or malformed lines are skipped, never fatal.
 */
#include "config/settings_file.h"

#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/numbers.h"
#include "sys/quoted_words.h"
#include "sys/sys.h"
#include "sys/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <unordered_map>

namespace config {

namespace {

constexpr std::string_view HEADER_WORD = "quorvin-reader-settings";
// A word's index in SLOT_WORDS is its slot in FontFaces::names, and its index in TAB_WORDS is its
// SidebarTab value.
constexpr std::array<std::string_view, 4> SLOT_WORDS = {"default", "serif", "sans-serif", "monospace"};
constexpr std::array<std::string_view, 3> TAB_WORDS = {"signets", "sommaire", "recents"};
// 1.2 raised to 2 - step, for the steps 0 to 7.
constexpr std::array<double, 8> STEP_FACTORS = {1.44,      1.2,       1,          0.8333333,
                                                0.6944444, 0.5787037, 0.48225307, 0.40187758};

// A number of the file that fits T.
template <class T>
std::optional<T> number(std::string_view word) {
    // The bound passed is T's maximum; the narrowing cast relies on the value not exceeding it.
    const auto value = sys::decimal_number(word, std::numeric_limits<T>::max());
    if (!value) return std::nullopt;
    return static_cast<T>(*value);
}

// A finite decimal number: an optional sign, digits with an optional fraction, an
// optional exponent.
std::optional<double> decimal(std::string_view word) {
    bool negative = false;
    // The sign is taken off first so that the next check sees the first digit or point. from_chars
    // itself never accepts a leading '+'.
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    // from_chars would also take "inf" and "nan": only a digit or a point may lead.
    if (word.empty() || !(word.front() == '.' || (word.front() >= '0' && word.front() <= '9'))) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be consumed, so "1.5x" fails. A value that overflows fails as well.
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::size_t> index_of(std::span<const std::string_view> words, std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return i;
    return std::nullopt;
}

std::optional<std::uint16_t> panel_width(std::string_view word) {
    const auto w = number<std::uint16_t>(word);
    // For example, "150" and "600" are refused and "300" is accepted; an invalid width leaves the
    // previous one in place.
    if (!w || *w < PANEL_WIDTH_MIN || *w > PANEL_WIDTH_MAX) return std::nullopt;
    return w;
}

// Picks the step whose factor is nearest to size/18. Size 15 gives a ratio of 0.833, which is step
// 3, and size 18 gives step 2. Ties keep the lower step because the comparison is strict. Zero or
// negative sizes give the smallest step, 7.
std::uint8_t step_for_text_size(double size) {
    if (size <= 0) return 7;
    const double ratio = size / 18;
    std::uint8_t best = 0;
    for (std::uint8_t step = 1; step < STEP_FACTORS.size(); ++step)
        if (std::fabs(STEP_FACTORS[step] - ratio) < std::fabs(STEP_FACTORS[best] - ratio)) best = step;
    return best;
}

// The state of one parse: the settings so far, the current entry and the index of
// entries by (path, size, modified), so a file of many "doc" lines reads in linear time.
class Parser {
public:
    // Sized for a text of `bytes`, so a large file does not grow the tables step by step.
    explicit Parser(std::size_t bytes);
    void line(std::span<const std::string_view> w);
    // A bookmark line in the form the writer gives it, read without cutting it
    // into words; false, with nothing done, for any other line.
    bool plain_mark(std::string_view line);
    Settings finish();

private:
    // Makes an entry current, joining an existing entry with the same key so that repeated "doc"
    // lines merge.
    void doc(std::string_view path, std::uint64_t size, std::uint64_t modified);
    void flush_marks();
    void mark(std::string_view offset_word, std::string_view created_word, std::string_view label);

    // The settings built so far; documents follow file order until finish prunes them.
    Settings s_;
    // Index of the entry that following "last" and "mark" lines attach to. It is empty before the
    // first valid "doc" line and after a malformed one, so their lines are dropped.
    std::optional<std::size_t> current_;
    // The current entry's bookmarks, stored when it ends: one allocation per entry
    // instead of one per growth step.
    std::vector<Bookmark> marks_;
    // The last valid "text-size" value; it is used only when no valid "font-size" line was seen.
    std::optional<double> text_size_;
    bool font_size_seen_ = false;
    // Hash collisions are resolved by belongs_to on each candidate.
    std::unordered_multimap<std::size_t, std::size_t> index_;  // key hash -> entry
};

void Parser::flush_marks() {
    // Marks are only pushed while current_ is set, so a non-empty marks_ means *current_ is valid.
    if (marks_.empty()) return;
    DocEntry& entry = s_.documents[*current_];
    entry.bookmarks.reserve(entry.bookmarks.size() + marks_.size());
    const auto by_offset = [](const Bookmark& a, const Bookmark& b) { return a.offset < b.offset; };
    // The entry may already hold bookmarks from an earlier "doc" line with the same key. The bulk
    // append is used only when the new marks are sorted and none goes before the last stored one.
    if (std::is_sorted(marks_.begin(), marks_.end(), by_offset) &&
        (entry.bookmarks.empty() || entry.bookmarks.back().offset <= marks_.front().offset)) {
        // Written in order, as the writer does: they all go at the end.
        std::move(marks_.begin(), marks_.end(), std::back_inserter(entry.bookmarks));
    } else {
        // Otherwise each mark is inserted in place, which puts it after existing marks with an
        // equal offset.
        for (Bookmark& b : marks_) entry.insert_bookmark(std::move(b));
    }
    marks_.clear();
}

void Parser::doc(std::string_view path, std::uint64_t size, std::uint64_t modified) {
    const DocumentKeyView key{path, size, modified};
    const std::size_t hash = hash_key(key);
    // Scans every entry whose key hashes the same and stops at the first one whose key matches.
    for (auto [it, end] = index_.equal_range(hash); it != end; ++it) {
        if (s_.documents[it->second].belongs_to(key)) {
            current_ = it->second;
            return;
        }
    }
    DocEntry entry;
    entry.path = std::filesystem::path(std::string(path));
    entry.size = size;
    entry.modified = modified;
    s_.documents.push_back(std::move(entry));
    current_ = s_.documents.size() - 1;
    index_.emplace(hash, *current_);
}

void Parser::mark(std::string_view offset_word, std::string_view created_word, std::string_view label) {
    const auto offset = number<std::uint32_t>(offset_word);
    const auto created = number<std::uint64_t>(created_word);
    if (!current_ || !offset || !created) return;
    // The limit counts stored plus pending bookmarks, so an entry never goes past
    // MAX_BOOKMARKS_PER_DOCUMENT; extra marks are dropped silently.
    if (s_.documents[*current_].bookmarks.size() + marks_.size() < MAX_BOOKMARKS_PER_DOCUMENT)
        marks_.push_back(Bookmark{std::string(label), *created, *offset});
}

bool Parser::plain_mark(std::string_view line) {
    // mark <digits> <digits> "<label>"
    constexpr std::string_view HEAD = "mark ";
    // starts_with is checked first, so back() is never called on an empty line.
    if (!line.starts_with(HEAD) || line.back() != '"') return false;
    std::size_t pos = HEAD.size();
    const auto digits = [&] {
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
        return line.substr(start, pos - start);
    };
    const std::string_view offset = digits();
    // Each number must be at least one digit and be followed by a single space.
    if (offset.empty() || pos == line.size() || line[pos] != ' ') return false;
    ++pos;
    const std::string_view created = digits();
    if (created.empty() || line.substr(pos, 2) != " \"") return false;
    pos += 2;
    // For example, in `mark 1 2 "` the final quote is the opening one and nothing follows it.
    // Returning false leaves the line to the word splitter.
    if (pos >= line.size()) return false;  // the opening quote ends the line
    // Label is everything between the opening quote and the final character: `mark 120 45 "Ch 2"`
    // gives offset 120, created 45, label `Ch 2`, and `mark 1 2 ""` gives an empty label.
    const std::string_view label = line.substr(pos, line.size() - 1 - pos);
    // Labels that need unquoting return false here, so parse falls back on splitting the line into
    // words.
    if (!sys::words::reads_as_is(label)) return false;
    mark(offset, created, label);
    return true;
}

void Parser::line(std::span<const std::string_view> w) {
    const std::string_view key = w[0];
    // w is never empty, because parse skips lines with no words; n counts the words after the key.
    const std::size_t n = w.size() - 1;
    // The entry lines come first: they make up nearly all of a large file.
    if (key == "mark" && n == 3) {
        mark(w[1], w[2], w[3]);
    } else if (key == "doc" && n == 3) {
        // The pending marks belong to the entry that is ending, so they are stored before current_
        // changes.
        flush_marks();
        const auto size = number<std::uint64_t>(w[2]);
        const auto modified = number<std::uint64_t>(w[3]);
        if (w[1].empty() || !size || !modified) {
            // Resetting current_ makes the malformed entry's own "last" and "mark" lines drop,
            // instead of attaching to the previous entry.
            current_.reset();
            return;
        }
        doc(w[1], *size, *modified);
    } else if (key == "last" && n == 1) {
        const auto offset = number<std::uint32_t>(w[1]);
        if (current_ && offset) s_.documents[*current_].last = *offset;
    } else if (key == "recent" && n == 1) {
        // The first occurrences win, up to MAX_RECENTS, and equal paths are skipped.
        if (!w[1].empty() && s_.recent.size() < MAX_RECENTS && !contains_path(w[1], s_.recent))
            s_.recent.emplace_back(w[1]);
    } else if (key == "theme" && n == 1) {
        if (w[1] == "light") s_.dark = false;
        if (w[1] == "dark") s_.dark = true;
    } else if (key == "font-size" && n == 3) {
        const auto step = number<std::uint8_t>(w[1]);
        const auto magnification = number<std::uint8_t>(w[3]);
        const bool relative = w[2] == "relative", absolute = w[2] == "absolute";
        // Step must be 0–7 and magnification 1–4, with the middle word "relative" or "absolute";
        // otherwise the line changes nothing.
        if (step && *step <= 7 && (relative || absolute) && magnification && *magnification >= 1 &&
            *magnification <= 4) {
            s_.text_size = TextSize{absolute, *step, *magnification};
            font_size_seen_ = true;
        }
    } else if (key == "text-size" && n == 1) {
        if (const auto size = decimal(w[1])) text_size_ = size;
    } else if (key == "font" && n == 2) {
        const auto slot = index_of(SLOT_WORDS, w[1]);
        const auto face = known_face(w[2]);
        // Both the slot and the face must be known. The face is stored in its canonical spelling,
        // so "consolas" is stored as "Consolas".
        if (slot && face) s_.fonts.names[*slot] = std::string(*face);
    } else if (key == "panel" && (n == 1 || n == 2)) {
        if (w[1] == "0") s_.panel = false;
        if (w[1] == "1") s_.panel = true;
        // An optional second word sets the width, under the same range check as "panel-width".
        if (n == 2)
            if (const auto width = panel_width(w[2])) s_.panel_width = *width;
    } else if (key == "panel-width" && n == 1) {
        if (const auto width = panel_width(w[1])) s_.panel_width = *width;
    } else if (key == "tab" && n == 1) {
        if (const auto tab = index_of(TAB_WORDS, w[1])) s_.tab = static_cast<SidebarTab>(*tab);
    } else if (key == "assoc" && n == 1) {
        if (w[1] == "ask") s_.assoc = AssocPolicy::Ask;
        if (w[1] == "never") s_.assoc = AssocPolicy::Never;
    }
}

Parser::Parser(std::size_t bytes) {
    // An entry with a few bookmarks takes some hundreds of bytes.
    const std::size_t entries = bytes / 512;
    s_.documents.reserve(entries);
    index_.reserve(entries);
}

Settings Parser::finish() {
    flush_marks();
    // A "text-size" value becomes a relative step with magnification 1 only when no valid
    // "font-size" line set the size directly.
    if (text_size_ && !font_size_seen_) s_.text_size = TextSize{false, step_for_text_size(*text_size_), 1};
    // The file may hold more entries than DOCUMENTS_KEPT, so the same pruning as at run time
    // applies.
    s_.prune_documents();
    return std::move(s_);
}

bool header_accepted(std::string_view line) {
    const std::vector<std::string_view> words = sys::words::split_plain(line);
    // Exactly two words are accepted, and only version 1.
    return words.size() == 2 && words[0] == HEADER_WORD && number<std::uint64_t>(words[1]) == 1u;
}

bool utf8_path(const std::filesystem::path& p) { return sys::utf8::is_valid(p.native()); }

void append_number(std::string& out, std::uint64_t value) {
    // 24 bytes hold the 20 digits of the largest uint64, so to_chars cannot fail here and its
    // error is ignored.
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

// Writes the decimal digits of `value` at `p`; returns the end. Two digits a
// step: bookmark lines hold two numbers each.
char* put_number(char* p, std::uint64_t value) {
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int digits = 1;
    // The digit count is found first so that digits can be written from the right. Stopping at 20
    // keeps bound from being multiplied past 10^19.
    for (std::uint64_t bound = 10; digits < 20 && value >= bound; bound *= 10) ++digits;
    char* end = p + digits;
    char* at = end;
    // For example, 1234 writes "34", leaves 12, and then writes "12".
    while (value >= 100) {
        const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--at = PAIRS[pair + 1];
        *--at = PAIRS[pair];
    }
    if (value >= 10) {
        *--at = PAIRS[value * 2 + 1];
        *--at = PAIRS[value * 2];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    return end;
}

// The lines of one document entry's head: "doc" and, when set, "last".
void append_doc_head(std::string& out, const DocEntry& e) {
    out += "doc ";
    sys::words::append_quoted(out, e.path.native());
    out += ' ';
    append_number(out, e.size);
    out += ' ';
    append_number(out, e.modified);
    out += '\n';
    if (e.last) {
        out += "last ";
        append_number(out, *e.last);
        out += '\n';
    }
}

// Returns whether the label reads back as it is (it is UTF-8).
bool append_mark(std::string& out, const Bookmark& b) {
    // Mark lines make up most of a large file: most go in one append.
    constexpr std::size_t LABEL_IN_LINE = 256;
    // Holds "mark ", two numbers of up to 20 digits each with a space after each, up to 256 label
    // bytes, two quotes and a newline.
    char line[5 + 20 + 1 + 20 + 1 + LABEL_IN_LINE + 3];
    std::memcpy(line, "mark ", 5);
    char* p = put_number(line + 5, b.offset);
    *p++ = ' ';
    p = put_number(p, b.created);
    *p++ = ' ';
    // The fast path is used only for short labels that quote_as_is accepts. It copies the label
    // raw between quotes, so it reads back through plain_mark unchanged.
    if (b.label.size() <= LABEL_IN_LINE && sys::words::quotes_as_is(b.label)) {
        *p++ = '"';
        std::memcpy(p, b.label.data(), b.label.size());
        p += b.label.size();
        *p++ = '"';
        *p++ = '\n';
        out.append(line, p);
        return true;
    }
    out.append(line, p);
    sys::words::append_quoted(out, b.label);
    out += '\n';
    // On the slow path the return value reports UTF-8 validity, which the caller counts as an
    // altered entry.
    return sys::utf8::is_valid(b.label);
}

// Paths already reported as not UTF-8 by this process: each is logged once.
struct ReportedPaths {
    std::mutex lock;
    PathSet paths;
};
ReportedPaths& reported_paths() {
    // Shared by every save in the process and guarded by its mutex, so each non-UTF-8 path is
    // logged once per process.
    static ReportedPaths reported;
    return reported;
}

void log_paths_left_out(const Settings& settings) {
    PathSet seen;
    std::vector<const std::filesystem::path*> left_out;
    const auto consider = [&](const std::filesystem::path& p) {
        // seen removes duplicates within this call; insert_owned returns false only for a path
        // seen for the first time.
        if (!utf8_path(p) && !seen.insert_owned(p)) left_out.push_back(&p);
    };
    for (const auto& p : settings.recent) consider(p);
    for (const auto& e : settings.documents) consider(e.path);
    if (left_out.empty()) return;
    ReportedPaths& reported = reported_paths();
    std::lock_guard guard(reported.lock);
    for (const std::filesystem::path* p : left_out)
        if (!reported.paths.insert_owned(*p))
            sys::log("settings: " + sys::utf8::sanitize(p->native()) + " not kept, its path is not UTF-8");
}

}  // namespace

std::string SettingsError::text() const {
    switch (kind) {
        case Kind::System: return sys::error_text(error_number);
        case Kind::NotRegular: return "not a regular file";
        case Kind::TooLarge: return "settings file too large";
        case Kind::NotSettings: return "not a settings file of this version";
    }
    return {};
}

std::optional<std::filesystem::path> default_path(const sys::EnvReader& read_env) {
    // No path is given when no local application-data folder can be found.
    auto folder = sys::local_app_data(read_env);
    if (!folder) return std::nullopt;
    return *folder / "Quorvin Reader" / "quorvin-reader-settings.txt";
}

std::optional<Settings> parse(std::string_view text) {
    // A UTF-8 BOM is skipped before the header check.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t pos = 0;
    // next_line moves pos past the header line. Empty text or a wrong header means the text is not
    // a settings file.
    if (text.empty() || !header_accepted(sys::words::next_line(text, pos))) return std::nullopt;
    Parser parser(text.size());
    sys::words::Splitter splitter;
    while (pos < text.size()) {
        const std::string_view line = sys::words::next_line(text, pos);
        if (parser.plain_mark(line)) continue;
        // Lines that do not split, or have no words, are skipped.
        if (!splitter.split(line) || splitter.words().empty()) continue;
        parser.line(splitter.words());
    }
    return parser.finish();
}

FileBytes read_file_bytes(const std::filesystem::path& path) {
    FileBytes result;
    sys::ReadResult read = sys::read_file(path.native(), MAX_SETTINGS_BYTES);
    if (read.failure) {
        switch (read.failure->kind) {
            case sys::ReadError::Open:
                // A missing file is not an error: the result then has neither bytes nor error, so
                // load gives no settings and no error.
                if (read.failure->error_number != ENOENT)
                    result.error = SettingsError{SettingsError::Kind::System, read.failure->error_number};
                break;
            case sys::ReadError::Io:
                result.error = SettingsError{SettingsError::Kind::System, read.failure->error_number};
                break;
            case sys::ReadError::NotRegular: result.error = SettingsError{SettingsError::Kind::NotRegular}; break;
            case sys::ReadError::TooLarge: result.error = SettingsError{SettingsError::Kind::TooLarge}; break;
        }
        return result;
    }
    result.bytes = std::move(read.bytes);
    return result;
}

SettingsRead load(const std::filesystem::path& path) { return load_bytes(read_file_bytes(path)); }

SettingsRead load_bytes(const FileBytes& read) {
    SettingsRead result;
    result.error = read.error;
    // Without bytes, the read error, if any, is passed on unchanged.
    if (!read.bytes) return result;
    result.settings = parse(sys::utf8::as_text(*read.bytes));
    // Bytes that do not parse, for example with a wrong header, become NotSettings.
    if (!result.settings) result.error = SettingsError{SettingsError::Kind::NotSettings};
    return result;
}

SettingsText settings_text(const Settings& s) {
    SettingsText out;
    std::string& t = out.text;
    t += HEADER_WORD;
    t += " 1\n";
    t += s.dark ? "theme dark\n" : "theme light\n";
    t += "font-size ";
    append_number(t, s.text_size.step);
    t += s.text_size.absolute ? " absolute " : " relative ";
    append_number(t, s.text_size.magnification);
    t += '\n';
    for (std::size_t slot = 0; slot < SLOT_WORDS.size(); ++slot) {
        t += "font ";
        t += SLOT_WORDS[slot];
        t += ' ';
        sys::words::append_quoted(t, s.fonts.names[slot]);
        t += '\n';
    }
    t += s.panel ? "panel 1\n" : "panel 0\n";
    t += "panel-width ";
    append_number(t, s.panel_width);
    t += "\ntab ";
    const auto tab = static_cast<std::size_t>(s.tab);
    // A tab value outside TAB_WORDS is written as "signets".
    t += tab < TAB_WORDS.size() ? TAB_WORDS[tab] : TAB_WORDS[0];
    t += s.assoc == AssocPolicy::Never ? "\nassoc never\n" : "\nassoc ask\n";
    for (const auto& p : s.recent) {
        // Non-UTF-8 paths are not written; they are counted, and save_text logs them.
        if (!utf8_path(p)) {
            ++out.paths_left_out;
            continue;
        }
        t += "recent ";
        sys::words::append_quoted(t, p.native());
        t += '\n';
    }

    // The head holds the global settings and recent list, written before any entry, so it always
    // fits.
    out.head_size = t.size();
    // Lines go straight into the text and are taken back when they pass the limit.
    // Room up front for what the entries will take, as far as the limit: a large
    // file is written without copies, a small one takes no more than it needs.
    std::size_t room = t.size();
    for (const DocEntry& e : s.documents) {
        // Rough estimate per entry: the path plus 64 bytes, 48 bytes and the label per bookmark.
        // It stops once past the limit.
        room += e.path.native().size() + 64 + e.bookmarks.size() * 48;
        for (const Bookmark& b : e.bookmarks) room += b.label.size();
        if (room > MAX_SETTINGS_BYTES) break;
    }
    // The extra 4096 bytes leave room for the last line, which may pass the limit before it is
    // taken back.
    t.reserve(std::min(room, MAX_SETTINGS_BYTES + 4096));
    for (std::size_t i = 0; i < s.documents.size(); ++i) {
        const DocEntry& e = s.documents[i];
        if (!utf8_path(e.path)) {
            ++out.paths_left_out;
            continue;
        }
        // kept is the length to roll back to. Before the head it removes the whole entry; later it
        // points before the latest mark, so earlier marks stay.
        std::size_t kept = t.size();
        append_doc_head(t, e);
        bool fits = t.size() <= MAX_SETTINGS_BYTES;
        // An entry is altered when it has more than MAX_BOOKMARKS_PER_DOCUMENT bookmarks or a
        // label that does not read back as it is.
        bool altered = e.bookmarks.size() > MAX_BOOKMARKS_PER_DOCUMENT;
        if (fits) {
            for (const Bookmark& b : e.bookmarks) {
                kept = t.size();
                altered |= !append_mark(t, b);
                fits = t.size() <= MAX_SETTINGS_BYTES;
                if (!fits) break;
            }
        }
        if (altered) ++out.entries_altered;
        if (!fits) {
            t.resize(kept);
            // The count includes this entry, even when its head and some marks were kept, and
            // every entry after it.
            out.documents_left_out = s.documents.size() - i;
            break;
        }
    }
    return out;
}

int save(const std::filesystem::path& path, const Settings& settings) {
    return save_text(path, settings, settings_text(settings));
}

int save_text(const std::filesystem::path& path, const Settings& settings, const SettingsText& text) {
    // A bare file name has no parent, so no folder is created.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        // A folder that cannot be created returns its error code before anything is written.
        if (ec) return ec.value();
    }
    if (text.documents_left_out != 0)
        sys::log("settings: " + std::to_string(text.documents_left_out) +
                 " document(s) left out, the file would pass " + std::to_string(MAX_SETTINGS_BYTES) + " bytes");
    // Past a cut the entries are not looked at: their paths are checked here.
    if (text.paths_left_out != 0 || text.documents_left_out != 0) log_paths_left_out(settings);
    return sys::write_atomically(path, text.text);
}

std::string quote(std::string_view text) { return sys::words::quote(text); }

}  // namespace config
