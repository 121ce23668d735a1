#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrun::json {

// A parsed JSON value that keeps what the typed readers need and a DOM would lose: object members in
// their written order with duplicates kept, the exact text of floating-point numbers, and where each
// value ends in the input (for "at line L column C" in fault descriptions).
struct Value {
    enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    std::string text; // a string's content, or a float's text as written
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    std::size_t end_offset = 0; // bytes of input consumed when the value was complete

    bool is(Kind k) const { return kind == k; }
    const Value* member(std::string_view key) const; // the last member of that name, if any
};

// A fault of reading JSON text or a typed record: its description and, where known, its place.
struct Fault {
    std::string description;
    std::size_t offset = 0;
    bool has_position = false;
};

// Far deeper than any record of ours; a deeper value is a fault of the record, which also keeps the
// tree shallow enough to be freed by plain recursion.
inline constexpr std::size_t max_depth = 512;

// Parses exactly one JSON value surrounded by nothing but white space (no byte-order mark either),
// nested at most max_depth arrays and objects deep.
[[nodiscard]] bool parse(std::string_view text, Value& out, Fault& fault);

// What a reader that keeps only part of a JSON text is told, in the order written: each scalar whole,
// with where it ends; each array or object as it opens and where it ends; each key before its value.
class ValueEvents {
public:
    virtual ~ValueEvents() = default;
    virtual void scalar(Value value) = 0;
    virtual void open(Value::Kind kind) = 0;
    virtual void key(std::string key) = 0;
    virtual void close(std::size_t end_offset) = 0;
};

// The same reading as parse(), told as it goes instead of built into a tree. A fault of the text
// may come after events of the values before it.
[[nodiscard]] bool parse_events(std::string_view text, ValueEvents& events, Fault& fault);

// "description at line L column C", or the bare description when the place is not known.
std::string describe(const Fault& fault, std::string_view text);

} // namespace kestrun::json
