#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

// Checks bytes for UTF-8 as they come, in pieces of any size: a character may be split between two.
class Utf8Check {
public:
    // Takes the next bytes; false once any byte taken so far cannot be UTF-8.
    bool take(std::string_view bytes);
    // Whether everything taken is UTF-8 and ends with a whole character.
    bool whole() const { return m_valid && m_missing == 0; }
    // How many of the last bytes taken begin a character that is not whole yet.
    std::size_t begun() const { return m_missing == 0 ? 0 : m_length - m_missing; }

private:
    bool m_valid = true;
    std::uint32_t m_code = 0;
    std::size_t m_length = 0;
    std::size_t m_missing = 0;
};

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
