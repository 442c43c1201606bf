// The one door into the converter: a text or HTML file named by its path
// becomes a Palm database image in memory, with the conversion's warnings, or
// one error text. Runs whole on the calling thread; writes and logs nothing.
// Only a bug of the program (store::ProgramError) or memory running out
// (std::bad_alloc) leaves it as an exception: the caller's guard takes those.
#pragma once

#include "conv/out/driver.h"
#include "sys/paths.h"
#include "vazir/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crawl {

struct ConvertedDocument {
    std::vector<std::uint8_t> image;    // a whole Palm database file
    std::vector<std::string> warnings;  // diagnostic texts of kind "warning", in order
};

// A document, or a diagnostic text of kind "error" (it may run over several lines).
using ConvertResult = vazir::Result<ConvertedDocument, std::string>;

// `path` is native and need not be UTF-8.
ConvertResult convert_path(const std::string& path);

// The same with the converter's steps and the environment given (tests).
ConvertResult convert_path(const std::string& path, conv::out::ConverterSteps& steps, const sys::EnvReader& env);

// The document name a path gives: its final name without the last extension
// (".profile" and ".." stay whole), as UTF-8.
std::string stem_of(std::string_view path);

// The file read whole through the bounded road, or the reason it could not be:
// "cannot read it (…)".
vazir::Result<std::vector<std::uint8_t>, std::string> read_source(const std::string& path);

}  // namespace crawl
