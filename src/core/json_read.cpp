/*
 * Turns parsed JSON values into C++ values. Every mismatch (wrong kind, out of range, missing or
 * repeated field, unknown variant) is thrown as a DecodeFault that carries a message and the
 * value's end offset. Fields matches a record, given as an object by key or as an array by
 * position, to a fixed list of names. read_variant finds a unit variant given as a string or as a
 * single-key map.
 */
#include "core/json_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kestrun::json {

// Never returns: every decode error leaves through this throw, placed at the end of the value at
// fault.
void fail_at(const Value& value, std::string description)
{
    throw DecodeFault{Fault{std::move(description), value.end_offset, true}};
}

// Names what was found, for the first half of a type error: a float is shown by its source text
// and a string by its contents in quotes.
std::string unexpected(const Value& value)
{
    switch (value.kind) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Boolean:
        return fmt::format("boolean `{}`", value.boolean);
    case Value::Kind::Integer:
        return fmt::format("integer `{}`", value.integer);
    case Value::Kind::Unsigned:
        return fmt::format("integer `{}`", value.unsigned_integer);
    case Value::Kind::Float:
        return fmt::format("floating point `{}`", value.text);
    case Value::Kind::String:
        return fmt::format("string \"{}\"", value.text);
    case Value::Kind::Array:
        return "sequence";
    case Value::Kind::Object:
        return "map";
    }
    return "value";
}

void wrong_type(const Value& value, std::string_view expected)
{
    fail_at(value, fmt::format("invalid type: {}, expected {}", unexpected(value), expected));
}

namespace {

// Example: -1 decoded as u32 is an Integer below the minimum 0, so it fails with "invalid value:
// integer `-1`, expected u32", while 5 given as Unsigned passes and is cast. Non-negative values
// are compared as uint64, so a signed value is never compared with an unsigned maximum.
template <typename Int> Int read_integer(const Value& value, std::string_view name)
{
    if (value.is(Value::Kind::Unsigned)) {
        if (value.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            fail_at(value, fmt::format("invalid value: integer `{}`, expected {}", value.unsigned_integer, name));
        return static_cast<Int>(value.unsigned_integer);
    }
    if (value.is(Value::Kind::Integer)) {
        if (value.integer < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            (value.integer >= 0 &&
             static_cast<std::uint64_t>(value.integer) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
            fail_at(value, fmt::format("invalid value: integer `{}`, expected {}", value.integer, name));
        return static_cast<Int>(value.integer);
    }
    // wrong_type throws, so control never reaches the end of this function.
    wrong_type(value, name);
}

} // namespace

bool Decoder<bool>::decode(const Value& value)
{
    if (!value.is(Value::Kind::Boolean))
        wrong_type(value, "a boolean");
    return value.boolean;
}

std::string Decoder<std::string>::decode(const Value& value)
{
    if (!value.is(Value::Kind::String))
        wrong_type(value, "a string");
    return value.text;
}

std::uint32_t Decoder<std::uint32_t>::decode(const Value& value) { return read_integer<std::uint32_t>(value, "u32"); }
std::uint64_t Decoder<std::uint64_t>::decode(const Value& value) { return read_integer<std::uint64_t>(value, "u64"); }
std::int32_t Decoder<std::int32_t>::decode(const Value& value) { return read_integer<std::int32_t>(value, "i32"); }

// An array is read by position: more items than names fail at once, and fewer items leave the last
// slots null for value() to report. An object is read by key: keys outside the names are skipped,
// and a repeated name fails at its second value.
Fields::Fields(const Value& record, std::string_view record_name, std::initializer_list<std::string_view> names)
    : m_record(record), m_record_name(record_name), m_names(names), m_values(names.size(), nullptr)
{
    if (record.is(Value::Kind::Array)) {
        if (record.items.size() > m_names.size())
            fail_at(record, fmt::format("invalid length {}, expected fewer elements in array", record.items.size()));
        for (std::size_t i = 0; i < record.items.size(); ++i)
            m_values[i] = &record.items[i];
        return;
    }
    if (!record.is(Value::Kind::Object))
        wrong_type(record, fmt::format("struct {}", m_record_name));
    for (const auto& [key, value] : record.members) {
        auto index = index_of(key);
        if (index == m_names.size())
            continue;
        if (m_values[index])
            fail_at(value, fmt::format("duplicate field `{}`", key));
        m_values[index] = &value;
    }
}

// Yields m_names.size() for a name that is not in the list, which callers treat as not found.
std::size_t Fields::index_of(std::string_view name) const
{
    return static_cast<std::size_t>(std::find(m_names.begin(), m_names.end(), name) - m_names.begin());
}

const Value* Fields::find(std::string_view name) const
{
    auto index = index_of(name);
    return index < m_values.size() ? m_values[index] : nullptr;
}

// A missing field is reported as a short array when the record came as one, and otherwise by the
// field's name.
const Value& Fields::value(std::string_view name) const
{
    if (const Value* value = find(name))
        return *value;
    if (m_record.is(Value::Kind::Array))
        fail_at(m_record, fmt::format("invalid length {}, expected struct {} with {} elements", m_record.items.size(),
                                      m_record_name, m_names.size()));
    fail_at(m_record, fmt::format("missing field `{}`", name));
}

// Example: {"a", "b"} gives "`a` or `b`", while {"a", "b", "c"} gives "one of `a`, `b`, `c`".
std::string expected_one_of(std::initializer_list<std::string_view> words)
{
    std::vector<std::string> quoted;
    for (auto word : words)
        quoted.push_back(fmt::format("`{}`", word));
    if (quoted.size() == 2)
        return quoted[0] + " or " + quoted[1];
    return "one of " + fmt::format("{}", fmt::join(quoted, ", "));
}

// Returns the variant's index in words. Accepts "name" or {"name": null}; a map must have exactly
// one key, and its value must be null.
std::size_t read_variant(const Value& value, std::initializer_list<std::string_view> words)
{
    const Value* word = &value;
    if (value.is(Value::Kind::Object)) {
        if (value.members.size() != 1)
            fail_at(value, "invalid value: map, expected map with a single key");
        const auto& [key, content] = value.members.front();
        if (!content.is(Value::Kind::Null))
            wrong_type(content, "unit variant");
        auto found = std::find(words.begin(), words.end(), key);
        if (found == words.end())
            fail_at(value, fmt::format("unknown variant `{}`, expected {}", key, expected_one_of(words)));
        return static_cast<std::size_t>(found - words.begin());
    }
    if (!word->is(Value::Kind::String))
        wrong_type(*word, "a string or a map with a single key");
    auto found = std::find(words.begin(), words.end(), word->text);
    if (found == words.end())
        fail_at(*word, fmt::format("unknown variant `{}`, expected {}", word->text, expected_one_of(words)));
    return static_cast<std::size_t>(found - words.begin());
}

} // namespace kestrun::json
