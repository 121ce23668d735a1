/*
 * Parses and orders semantic versions. parse works from the right: build metadata after the first
 * '+' is validated and dropped. Pre-release identifiers after the first '-' are validated and
 * kept, which leaves a core that must be exactly three numeric parts. operator<=> compares major,
 * minor and patch as numbers, then puts a release after its pre-releases, then compares
 * pre-release identifiers pairwise.
 */
#include "updates/semantic_version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace kestrun::updates {

namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// A numeric part: digits without a leading zero (but "0" itself), within 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text)
{
    // "0" is accepted but "01" is not; a value above 18446744073709551615 makes from_chars report
    // out of range and is refused.
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Always yields at least one part, and empty ones are kept: "1..2" gives "1", "" and "2", and
// empty parts then fail the digit and identifier checks.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto end = text.find(separator, start);
        // When no separator is left, end is npos and substr clamps the length to the rest of the
        // text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool valid_prerelease(const std::vector<std::string_view>& identifiers)
{
    return std::all_of(identifiers.begin(), identifiers.end(), [](std::string_view identifier) {
        // Numeric identifiers may be of any length, but never with a leading zero.
        return is_identifier(identifier) && !(is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0');
    });
}

// Numeric identifiers compare as numbers and before alphanumeric ones, which compare as ASCII text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b)
{
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric)
        return a.size() != b.size() ? a.size() <=> b.size() : a.compare(b) <=> 0;
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

} // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    auto invalid = [&] { return fail(fmt::format("\"{}\" is not a semantic version", text)); };
    auto rest = text;
    // Metadata is cut first because it may hold dashes: in "1.0.0+build-5" the dash must not start
    // a pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        auto build = split(rest.substr(plus + 1), '.');
        // Build identifiers are only checked for allowed characters; leading zeros are allowed
        // there.
        if (!std::all_of(build.begin(), build.end(), is_identifier))
            return invalid();
        rest = rest.substr(0, plus);
    }
    SemanticVersion version;
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        auto identifiers = split(rest.substr(dash + 1), '.');
        if (!valid_prerelease(identifiers))
            return invalid();
        version.prerelease.assign(identifiers.begin(), identifiers.end());
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3)
        return invalid();
    auto major = read_number(core[0]);
    auto minor = read_number(core[1]);
    auto patch = read_number(core[2]);
    if (!major || !minor || !patch)
        return invalid();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b)
{
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    // A release orders after every pre-release of the same version.
    if (a.prerelease.empty() != b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // A shorter list that is a prefix of a longer one orders first, so 1.0.0-alpha < 1.0.0-alpha.1
    // < 1.0.0-beta < 1.0.0.
    return std::lexicographical_compare_three_way(a.prerelease.begin(), a.prerelease.end(), b.prerelease.begin(),
                                                  b.prerelease.end(), compare_identifier);
}

} // namespace kestrun::updates
