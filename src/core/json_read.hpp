#pragma once

#include "core/json_value.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::json {

// Thrown inside the typed readers only; read_record and decode turn it into a Result.
struct DecodeFault {
    Fault fault;
};

[[noreturn]] void fail_at(const Value& value, std::string description);
std::string unexpected(const Value& value); // serde-style: string "x", integer `5`, map, ...
// "invalid type: <what the value is>, expected <expected>".
[[noreturn]] void wrong_type(const Value& value, std::string_view expected);

// The typed readers. A record type T provides `static T decode(const Value&)`.
template <typename T> struct Decoder {
    static T decode(const Value& value) { return T::decode(value); }
};

template <typename T> T decode_as(const Value& value) { return Decoder<T>::decode(value); }

template <> struct Decoder<bool> {
    static bool decode(const Value& value);
};
template <> struct Decoder<std::string> {
    static std::string decode(const Value& value);
};
template <> struct Decoder<std::uint32_t> {
    static std::uint32_t decode(const Value& value);
};
template <> struct Decoder<std::uint64_t> {
    static std::uint64_t decode(const Value& value);
};
template <> struct Decoder<std::int32_t> {
    static std::int32_t decode(const Value& value);
};

// A value that may be null.
template <typename T> struct Decoder<std::optional<T>> {
    static std::optional<T> decode(const Value& value)
    {
        if (value.is(Value::Kind::Null))
            return std::nullopt;
        return decode_as<T>(value);
    }
};

template <typename T> struct Decoder<std::vector<T>> {
    static std::vector<T> decode(const Value& value)
    {
        if (!value.is(Value::Kind::Array))
            wrong_type(value, "a sequence");
        std::vector<T> out;
        out.reserve(value.items.size());
        for (const auto& item : value.items)
            out.push_back(decode_as<T>(item));
        return out;
    }
};

// An object read as a map: a key given twice keeps the later value.
template <typename T> struct Decoder<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Value& value)
    {
        if (!value.is(Value::Kind::Object))
            wrong_type(value, "a map");
        std::map<std::string, T> out;
        for (const auto& [key, item] : value.members)
            out.insert_or_assign(key, decode_as<T>(item));
        return out;
    }
};

// The fields of one record, written either as an object (keys in any order, unknown keys skipped,
// known keys at most once) or as an array of the values in declaration order.
class Fields {
public:
    Fields(const Value& record, std::string_view record_name, std::initializer_list<std::string_view> names);

    // The value of a field, or nothing when it was left out.
    const Value* find(std::string_view name) const;

    // A required field: its absence is a fault ("missing field", or too short an array).
    const Value& value(std::string_view name) const;

    template <typename T> T required(std::string_view name) const { return decode_as<T>(value(name)); }

    template <typename T> T optional(std::string_view name, T fallback) const
    {
        const Value* value = find(name);
        return value ? decode_as<T>(*value) : std::move(fallback);
    }

private:
    std::size_t index_of(std::string_view name) const;

    const Value& m_record;
    std::string m_record_name;
    std::vector<std::string_view> m_names;
    std::vector<const Value*> m_values;
};

// A word of a closed set, written as the string or as a one-key object whose value is null.
std::size_t read_variant(const Value& value, std::initializer_list<std::string_view> words);
std::string expected_one_of(std::initializer_list<std::string_view> words);

// Parses text as one record of type T. The error is the reader's description with line and column.
template <typename T> Result<T> read_record(std::string_view text)
{
    Value root;
    Fault fault;
    if (!parse(text, root, fault))
        return fail(describe(fault, text));
    try {
        return decode_as<T>(root);
    } catch (const DecodeFault& decode_fault) {
        return fail(describe(decode_fault.fault, text));
    }
}

// Reads an already parsed value (a command argument); the description carries no place.
template <typename T> Result<T> decode(const Value& value)
{
    try {
        return decode_as<T>(value);
    } catch (const DecodeFault& decode_fault) {
        return fail(decode_fault.fault.description);
    }
}

} // namespace kestrun::json
