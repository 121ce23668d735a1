#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::host {

// One file of the front end's build output, compiled into the program as a brotli stream.
struct EmbeddedFile {
    std::string_view path; // "/index.html", "/assets/index-1a2b3c4d.js"
    std::span<const std::uint8_t> compressed;
    std::size_t plain_size;
};

struct EmbeddedFiles {
    std::vector<EmbeddedFile> files;
    // CSP sources for the page's own script files: 'sha256-<base64 digest>' each.
    std::vector<std::string> script_hashes;
};

// The table that the build generated from the front end's output folder.
EmbeddedFiles embedded_files();

const EmbeddedFile* find_file(const EmbeddedFiles& table, std::string_view path);

// The plain content, decompressed into memory that g_free releases (the scheme hands it to GLib).
Result<std::span<std::uint8_t>> inflate(const EmbeddedFile& file);

} // namespace kestrun::host
