// Runs the reader once (or twice) for a scripted screenshot and checks what came out:
// exit code, output lines, the PNG's size and pixels, the log, files left untouched.
//
//   screenshot_check --dir D [checks...] -- <reader> <args...>
//
// D is emptied first; the reader runs with its standard output and error in D. Checks:
//   --exit N                    the exit code
//   --stdout-line T             each given line, in order, is the whole standard output
//   --stderr-line T             likewise for standard error
//   --stderr-like REGEX         a line of standard error, in that place, that the pattern matches whole
//   --png P                     the PNG written (needed by the pixel checks)
//   --no-png P                  no file at P after the run
//   --size WxH                  the PNG's size
//   --pixel X,Y,RRGGBB          one pixel's exact colour (alpha 255)
//   --ink X0,Y0,X1,Y1,RRGGBB    the rectangle holds at least 20 pixels of another colour (text)
//   --colour X0,Y0,X1,Y1,RRGGBB,T  the rectangle holds at least 5 pixels within T of the colour in each channel
//   --bottom-bar X,FILL,BORDER,ABOVE
//                               column X from the bottom: FILL, exactly one BORDER pixel, then ABOVE
//   --top-bar X,FILL,BORDER,BELOW
//                               likewise from the top
//   --log-line REGEX            a line of the log under $LOCALAPPDATA matches
//   --untouched-file P=TEXT     P holds TEXT before the run, and the same bytes and time after it
//   --twice                     runs the reader twice: both PNGs must hold the same pixels
//   --shifted P,X0,Y0,X1,Y1,DY  each pixel (x, y) of the rectangle equals pixel (x, y + DY) of the PNG at P
//   --differs P,X0,Y0,X1,Y1     the rectangle differs from the same one of the PNG at P somewhere
#include "shell/png.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Failures {
    int count = 0;
    void operator()(const std::string& what) {
        std::fprintf(stderr, "screenshot_check: %s\n", what.c_str());
        ++count;
    }
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs the command with its output in dir/stdout.txt and dir/stderr.txt; its exit code,
// 128 + the signal for a killed process.
int run(const std::vector<std::string>& command, const fs::path& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// An expected output line: the exact text, or a pattern the whole line must match.
struct Expected {
    std::string text;
    bool pattern = false;
};

bool matches(const std::vector<std::string>& lines, const std::vector<Expected>& expected) {
    if (lines.size() != expected.size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool ok = expected[i].pattern ? std::regex_match(lines[i], std::regex(expected[i].text))
                                            : lines[i] == expected[i].text;
        if (!ok) return false;
    }
    return true;
}

struct Rgb {
    unsigned r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

Rgb parse_rgb(const std::string& hex) { return {unsigned(std::stoul(hex.substr(0, 2), nullptr, 16)),
                                                unsigned(std::stoul(hex.substr(2, 2), nullptr, 16)),
                                                unsigned(std::stoul(hex.substr(4, 2), nullptr, 16))}; }

std::string show(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

struct Image {
    ui::ColorImage img;
    Rgb at(unsigned x, unsigned y) const {
        const std::size_t i = (std::size_t(y) * img.width + x) * 4;
        return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
    }
    bool opaque(unsigned x, unsigned y) const { return img.rgba[(std::size_t(y) * img.width + x) * 4 + 3] == 255; }
    bool inside(unsigned x, unsigned y) const { return x < img.width && y < img.height; }
};

std::optional<Image> load_png(const fs::path& p) {
    const std::string bytes = read_all(p);
    auto decoded = shell::png_decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!decoded) return std::nullopt;
    return Image{std::move(*decoded)};
}

struct FileState {
    std::string bytes;
    struct timespec mtime {};
};

std::optional<FileState> state_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return FileState{read_all(p), st.st_mtim};
}

}  // namespace

int main(int argc, char** argv) {
    Failures fail;
    fs::path dir;
    std::optional<int> exit_code;
    std::vector<std::string> stdout_lines, log_patterns, pixels, inks, colours;
    std::vector<std::pair<std::string, bool>> bars;  // the area, and whether it runs from the top
    std::vector<Expected> stderr_lines;
    std::vector<std::pair<fs::path, std::string>> untouched;
    std::optional<fs::path> png, no_png;
    std::optional<std::pair<unsigned, unsigned>> size;
    bool twice = false;
    std::vector<std::string> shifted, differs;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "screenshot_check: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        } else if (a == "--dir") {
            dir = value();
        } else if (a == "--exit") {
            exit_code = std::stoi(value());
        } else if (a == "--stdout-line") {
            stdout_lines.push_back(value());
        } else if (a == "--stderr-line") {
            stderr_lines.push_back({value(), false});
        } else if (a == "--stderr-like") {
            stderr_lines.push_back({value(), true});
        } else if (a == "--png") {
            png = value();
        } else if (a == "--no-png") {
            no_png = value();
        } else if (a == "--size") {
            const auto wh = split(value(), 'x');
            size = {unsigned(std::stoul(wh.at(0))), unsigned(std::stoul(wh.at(1)))};
        } else if (a == "--pixel") {
            pixels.push_back(value());
        } else if (a == "--ink") {
            inks.push_back(value());
        } else if (a == "--colour") {
            colours.push_back(value());
        } else if (a == "--bottom-bar") {
            bars.emplace_back(value(), false);
        } else if (a == "--top-bar") {
            bars.emplace_back(value(), true);
        } else if (a == "--log-line") {
            log_patterns.push_back(value());
        } else if (a == "--untouched-file") {
            const std::string v = value();
            const auto eq = v.find('=');
            untouched.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--twice") {
            twice = true;
        } else if (a == "--shifted") {
            shifted.push_back(value());
        } else if (a == "--differs") {
            differs.push_back(value());
        } else {
            std::fprintf(stderr, "screenshot_check: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (dir.empty() || command.empty()) {
        std::fprintf(stderr, "screenshot_check: --dir and a command are needed\n");
        return 2;
    }

    // A fresh folder for each run: appdata, output, fixtures.
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    std::vector<std::optional<FileState>> before;
    for (const auto& [path, text] : untouched) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        before.push_back(state_of(path));
    }
    // The files' times must be able to tell a rewrite apart.
    if (!untouched.empty()) ::usleep(20'000);

    const int code = run(command, dir);
    if (exit_code && code != *exit_code)
        fail("exit code " + std::to_string(code) + ", expected " + std::to_string(*exit_code));
    const std::string out = read_all(dir / "stdout.txt"), err = read_all(dir / "stderr.txt");
    if (lines_of(out) != stdout_lines) fail("standard output was:\n" + out);
    if (!matches(lines_of(err), stderr_lines)) fail("standard error was:\n" + err);

    for (std::size_t i = 0; i < untouched.size(); ++i) {
        const auto after = state_of(untouched[i].first);
        if (!after || after->bytes != before[i]->bytes || after->mtime.tv_sec != before[i]->mtime.tv_sec ||
            after->mtime.tv_nsec != before[i]->mtime.tv_nsec)
            fail(untouched[i].first.string() + " was written");
    }
    if (no_png && fs::exists(*no_png)) fail(no_png->string() + " exists");

    if (!log_patterns.empty()) {
        const char* appdata = std::getenv("LOCALAPPDATA");
        const std::string log = appdata != nullptr ? read_all(fs::path(appdata) / "Quorvin Reader" / "quorvin-reader.log")
                                                   : std::string();
        for (const std::string& pattern : log_patterns) {
            const std::regex re(pattern);
            bool found = false;
            for (const std::string& line : lines_of(log)) found = found || std::regex_search(line, re);
            if (!found) fail("no log line matches " + pattern + "; the log was:\n" + log);
        }
    }

    if (png) {
        const std::optional<Image> image = load_png(*png);
        if (!image) {
            fail("no PNG at " + png->string());
            return 1;
        }
        const Image& im = *image;
        if (size && (im.img.width != size->first || im.img.height != size->second))
            fail("PNG of " + std::to_string(im.img.width) + "x" + std::to_string(im.img.height));
        for (const std::string& p : pixels) {
            const auto f = split(p, ',');
            const unsigned x = std::stoul(f.at(0)), y = std::stoul(f.at(1));
            const Rgb want = parse_rgb(f.at(2));
            if (!im.inside(x, y)) {
                fail("pixel " + p + " outside the image");
            } else if (!(im.at(x, y) == want) || !im.opaque(x, y)) {
                fail("pixel " + f[0] + "," + f[1] + " is " + show(im.at(x, y)) + ", expected " + f[2]);
            }
        }
        for (const std::string& k : inks) {
            const auto f = split(k, ',');
            const unsigned x0 = std::stoul(f.at(0)), y0 = std::stoul(f.at(1)), x1 = std::stoul(f.at(2)),
                           y1 = std::stoul(f.at(3));
            const Rgb background = parse_rgb(f.at(4));
            int ink = 0;
            for (unsigned y = y0; y < y1 && y < im.img.height; ++y)
                for (unsigned x = x0; x < x1 && x < im.img.width; ++x) ink += im.at(x, y) == background ? 0 : 1;
            if (ink < 20) fail("blank region " + k + " (" + std::to_string(ink) + " pixels of ink)");
        }
        for (const std::string& k : colours) {
            const auto f = split(k, ',');
            const unsigned x0 = std::stoul(f.at(0)), y0 = std::stoul(f.at(1)), x1 = std::stoul(f.at(2)),
                           y1 = std::stoul(f.at(3));
            const Rgb want = parse_rgb(f.at(4));
            const int tolerance = std::stoi(f.at(5));
            const auto near = [&](unsigned a, unsigned b) { return std::abs(int(a) - int(b)) <= tolerance; };
            int found = 0;
            for (unsigned y = y0; y < y1 && y < im.img.height; ++y)
                for (unsigned x = x0; x < x1 && x < im.img.width; ++x) {
                    const Rgb c = im.at(x, y);
                    found += near(c.r, want.r) && near(c.g, want.g) && near(c.b, want.b) ? 1 : 0;
                }
            if (found < 5) fail("region " + k + " holds " + std::to_string(found) + " pixels of the colour");
        }
        for (const auto& [b, from_top] : bars) {
            const auto f = split(b, ',');
            const unsigned x = std::stoul(f.at(0));
            const Rgb fill = parse_rgb(f.at(1)), border = parse_rgb(f.at(2)), beyond = parse_rgb(f.at(3));
            // Rows counted from the bar's edge of the image.
            const unsigned h = im.img.height;
            auto at = [&](unsigned n) { return im.at(x, from_top ? n : h - 1 - n); };
            unsigned n = 0;
            while (n < h && at(n) == fill) ++n;
            const bool ok = n > 4 && n + 2 < h && at(n) == border && at(n + 1) == beyond;
            if (!ok)
                fail("column " + f[0] + ": no bar of " + f[1] + " beside one pixel of " + f[2] + " and " + f[3] +
                     " (found " + (n + 2 < h ? show(at(n)) + " then " + show(at(n + 1)) : "nothing") + " after " +
                     std::to_string(n) + " rows)");
        }
        // Another capture, compared row by row.
        const auto against = [&](const std::string& area, bool want_same) {
            const auto f = split(area, ',');
            const std::optional<Image> other = load_png(f.at(0));
            if (!other) {
                fail("no PNG at " + f.at(0));
                return;
            }
            const unsigned x0 = std::stoul(f.at(1)), y0 = std::stoul(f.at(2)), x1 = std::stoul(f.at(3)),
                           y1 = std::stoul(f.at(4));
            const unsigned dy = want_same ? std::stoul(f.at(5)) : 0;
            unsigned same = 0, compared = 0;
            for (unsigned y = y0; y < y1; ++y)
                for (unsigned x = x0; x < x1; ++x) {
                    if (!im.inside(x, y) || !other->inside(x, y + dy)) continue;
                    ++compared;
                    same += im.at(x, y) == other->at(x, y + dy) ? 1 : 0;
                }
            if (compared == 0) {
                fail("nothing to compare in " + area);
            } else if (want_same && same != compared) {
                fail(std::to_string(compared - same) + " pixels of " + area + " differ");
            } else if (!want_same && same == compared) {
                fail("the rectangle of " + area + " is the same");
            }
        };
        for (const std::string& area : shifted) against(area, true);
        for (const std::string& area : differs) against(area, false);
        if (twice) {
            const fs::path first = dir / "first.png";
            fs::rename(*png, first);
            const int again = run(command, dir);
            const std::optional<Image> second = load_png(*png);
            if (again != code || !second || second->img.width != im.img.width || second->img.rgba != im.img.rgba)
                fail("the second run's PNG differs from the first");
        }
    }
    return fail.count == 0 ? 0 : 1;
}
