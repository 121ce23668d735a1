/*
 * Byte-level helpers for text held in string views: a UTF-8 checker that keeps a half-read
 * character between calls, and functions built on it or on plain byte scans that repair invalid
 * bytes, lower ASCII letters, trim white space and split lines. is_utf8 feeds one Utf8Check
 * everything at once, and utf8_lossy calls is_utf8 on windows of up to four bytes to find each
 * valid sequence.
 */
#include "core/text.hpp"

#include <array>
#include <cstdint>

namespace kestrun {

namespace {

// Unicode White_Space characters, as UTF-8.
constexpr std::array<std::string_view, 25> unicode_spaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Returns the byte length of the listed space the text begins with, or 0. No entry is a prefix of
// another, so the order of the list does not change the result.
std::size_t space_at_start(std::string_view text)
{
    for (auto space : unicode_spaces)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

// A space of several bytes at the end is matched whole, never by its last byte alone.
std::size_t space_at_end(std::string_view text)
{
    for (auto space : unicode_spaces)
        if (text.ends_with(space))
            return space.size();
    return 0;
}

} // namespace

bool Utf8Check::take(std::string_view bytes)
{
    // The loop stops at the first bad byte. m_valid then stays false for every later call, so a
    // failure is final.
    for (std::size_t i = 0; i < bytes.size() && m_valid; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (m_missing == 0) {
            if (byte < 0x80)
                continue;
            // The lead byte's high bits give the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
            // is 4. A stray continuation byte (10xxxxxx), or 0xF8 and above, gets 0 and fails at
            // once.
            m_length = (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
            if (m_length == 0)
                return m_valid = false;
            // Keeps the lead byte's payload bits. The mask is 0x7F >> 2 = 0x1F for length 2, 0x0F
            // for 3 and 0x07 for 4.
            m_code = byte & (0x7F >> m_length);
            m_missing = m_length - 1;
            continue;
        }
        m_valid = (byte & 0xC0) == 0x80;
        m_code = (m_code << 6) | (byte & 0x3F);
        if (--m_missing > 0)
            continue;
        // Checked only once the last byte is in. For example, C0 80 builds 0x00 with length 2,
        // which is below 0x80 and so refused as overlong.
        bool overlong = (m_length == 2 && m_code < 0x80) || (m_length == 3 && m_code < 0x800) ||
                        (m_length == 4 && m_code < 0x10000);
        // Also refuses values past 0x10FFFF and the surrogate range 0xD800 to 0xDFFF.
        m_valid = m_valid && !overlong && m_code <= 0x10FFFF && (m_code < 0xD800 || m_code > 0xDFFF);
    }
    return m_valid;
}

bool is_utf8(std::string_view bytes)
{
    Utf8Check check;
    // take alone accepts a character cut off at the end; whole adds the check that none is left
    // half read.
    return check.take(bytes) && check.whole();
}

std::string utf8_lossy(std::string_view bytes)
{
    if (is_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // Reached only for invalid input. For "a", 0xFF, "b": at 0 the windows of 3 and 2 fail and "a"
    // is kept; at 1 both windows fail and the byte is replaced; at 2 "b" is kept.
    for (std::size_t i = 0; i < bytes.size();) {
        // Take the longest valid sequence starting here, or replace one byte.
        std::size_t length = 4;
        // A window running past the end is shortened before substr is called, so nothing beyond
        // the input is read.
        while (length > 0 && (i + length > bytes.size() || !is_utf8(bytes.substr(i, length))))
            --length;
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text)
{
    // Bytes of 0x80 and above are never in A to Z, so multibyte UTF-8 passes through unchanged.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string_view trim_unicode(std::string_view text)
{
    // Removes whole spaces from each end until none is left; text made only of spaces ends empty.
    while (auto length = space_at_start(text))
        text.remove_prefix(length);
    while (auto length = space_at_end(text))
        text.remove_suffix(length);
    return text;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // A last line without a line feed takes the rest through npos and keeps any carriage
        // return. "a\r\nb\n" gives "a" and "b", "\n\n" gives two empty lines, and empty text gives
        // none.
        auto feed = text.find('\n');
        auto line = text.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    return lines;
}

} // namespace kestrun
