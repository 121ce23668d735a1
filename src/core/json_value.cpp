#include "core/json_value.hpp"

#include "core/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>

namespace kestrun::json {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Walks the input like a plain pointer and publishes how far the parser has read, so that each
// SAX callback knows where the value it reports ends.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* position, const char* start, std::size_t* consumed)
        : m_position(position), m_start(start), m_consumed(consumed)
    {
    }

    reference operator*() const { return *m_position; }
    CountingIterator& operator++()
    {
        ++m_position;
        *m_consumed = static_cast<std::size_t>(m_position - m_start);
        return *this;
    }
    CountingIterator operator++(int)
    {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIterator& other) const { return m_position == other.m_position; }

private:
    const char* m_position;
    const char* m_start;
    std::size_t* m_consumed;
};

// Tells the events of nlohmann's reading, each value with where it ends, and keeps the depth.
class EventReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    EventReader(ValueEvents& events, std::string_view text, const std::size_t& consumed)
        : m_events(events), m_text(text), m_consumed(consumed)
    {
    }

    bool null() override { return scalar(Value{}); }
    bool boolean(bool b) override
    {
        Value v;
        v.kind = Value::Kind::Boolean;
        v.boolean = b;
        return scalar(std::move(v));
    }
    bool number_integer(number_integer_t n) override
    {
        Value v;
        v.kind = Value::Kind::Integer;
        v.integer = n;
        return number(std::move(v));
    }
    bool number_unsigned(number_unsigned_t n) override
    {
        Value v;
        v.kind = Value::Kind::Unsigned;
        v.unsigned_integer = n;
        return number(std::move(v));
    }
    bool number_float(number_float_t, const string_t& written) override
    {
        Value v;
        v.kind = Value::Kind::Float;
        v.text = written;
        return number(std::move(v));
    }
    bool string(string_t& s) override
    {
        Value v;
        v.kind = Value::Kind::String;
        v.text = std::move(s);
        return scalar(std::move(v));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Value::Kind::Object); }
    bool key(string_t& k) override
    {
        m_events.key(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::Kind::Array); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        m_error_position = position;
        m_error_text = ex.what();
        return false;
    }

    bool complete() const { return m_done; }
    std::size_t error_position() const { return m_error_position; }
    const std::string& error_text() const { return m_error_text; }
    const std::optional<Fault>& too_deep() const { return m_too_deep; }

private:
    // The lexer knows a number has ended only once it has read the character after it.
    bool number(Value value)
    {
        auto end = m_consumed;
        if (end > 0 && end <= m_text.size() &&
            std::string_view("0123456789+-.eE").find(m_text[end - 1]) == std::string_view::npos)
            --end;
        return scalar(std::move(value), end);
    }

    bool scalar(Value value) { return scalar(std::move(value), m_consumed); }

    bool scalar(Value value, std::size_t end)
    {
        value.end_offset = end;
        m_events.scalar(std::move(value));
        m_done = m_depth == 0;
        return true;
    }

    bool open(Value::Kind kind)
    {
        if (m_depth == max_depth) {
            m_too_deep = Fault{fmt::format("nested deeper than {} levels", max_depth), m_consumed, true};
            return false;
        }
        ++m_depth;
        m_events.open(kind);
        return true;
    }

    bool close()
    {
        --m_depth;
        m_events.close(m_consumed);
        m_done = m_depth == 0;
        return true;
    }

    ValueEvents& m_events;
    std::string_view m_text;
    const std::size_t& m_consumed;
    std::size_t m_depth = 0;
    bool m_done = false;
    std::size_t m_error_position = 0;
    std::string m_error_text;
    std::optional<Fault> m_too_deep;
};

class TreeBuilder final : public ValueEvents {
public:
    explicit TreeBuilder(Value& root) : m_root(root) {}

    void scalar(Value value) override { place(std::move(value)); }
    void open(Value::Kind kind) override
    {
        Value container;
        container.kind = kind;
        m_stack.push_back(&place(std::move(container)));
    }
    void key(std::string key) override { m_pending_key = std::move(key); }
    void close(std::size_t end_offset) override
    {
        m_stack.back()->end_offset = end_offset;
        m_stack.pop_back();
    }

private:
    // Places a finished value in its parent and returns where it now lives.
    Value& place(Value value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return m_root;
        }
        Value& parent = *m_stack.back();
        if (parent.is(Value::Kind::Array)) {
            parent.items.push_back(std::move(value));
            return parent.items.back();
        }
        parent.members.emplace_back(std::move(m_pending_key), std::move(value));
        return parent.members.back().second;
    }

    Value& m_root;
    // Containers being filled. Children are only appended to the innermost one, so the pointers to
    // the outer ones stay valid while it grows.
    std::vector<Value*> m_stack;
    std::string m_pending_key;
};

// nlohmann's messages read "[json.exception.parse_error.101] parse error at line 1, column 5: syntax
// error while parsing value - unexpected end of input; expected '[', '{', or a literal"; keep the part
// after the place, since we say the place ourselves. What it quotes as last read may end inside a
// character, and the description must stay text that an answer or a line can carry.
std::string syntax_description(const std::string& what)
{
    auto colon = what.find(": ");
    return utf8_lossy(colon == std::string::npos ? what : what.substr(colon + 2));
}

} // namespace

const Value* Value::member(std::string_view key) const
{
    auto found = std::find_if(members.rbegin(), members.rend(), [&](const auto& m) { return m.first == key; });
    return found == members.rend() ? nullptr : &found->second;
}

bool parse_events(std::string_view text, ValueEvents& events, Fault& fault)
{
    // nlohmann skips a UTF-8 byte-order mark at the start; as JSON text it is not white space.
    if (text.starts_with(byte_order_mark)) {
        fault = {"syntax error while parsing value - unexpected byte-order mark", 1, true};
        return false;
    }
    std::size_t consumed = 0;
    EventReader reader(events, text, consumed);
    CountingIterator first(text.data(), text.data(), &consumed);
    CountingIterator last(text.data() + text.size(), text.data(), &consumed);
    if (nlohmann::json::sax_parse(first, last, &reader))
        return true;
    if (reader.too_deep())
        fault = *reader.too_deep();
    else if (reader.complete())
        fault = {"trailing characters", reader.error_position(), true};
    else
        fault = {syntax_description(reader.error_text()), reader.error_position(), true};
    return false;
}

bool parse(std::string_view text, Value& out, Fault& fault)
{
    TreeBuilder builder(out);
    return parse_events(text, builder, fault);
}

std::string describe(const Fault& fault, std::string_view text)
{
    if (!fault.has_position)
        return fault.description;
    auto end = std::min(fault.offset, text.size());
    auto before = text.substr(0, end);
    auto line = 1 + std::count(before.begin(), before.end(), '\n');
    auto line_start = before.rfind('\n');
    auto column = line_start == std::string_view::npos ? end : end - line_start - 1;
    return fmt::format("{} at line {} column {}", fault.description, line, std::max<std::size_t>(column, 1));
}

} // namespace kestrun::json
