#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each byte that starts no valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text with the ASCII letters A to Z lowered and nothing else changed.
std::string ascii_lower(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// The lines of a text, split at line feeds, each without its line feed and a carriage return
// before it. A final line feed ends the last line; it starts no empty one.
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace kestrun
