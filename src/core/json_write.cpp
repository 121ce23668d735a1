#include "core/json_write.hpp"

namespace kestrun::json {

namespace {

// Every text we write is valid UTF-8 except a path taken from the file system, so a text the
// serializer refuses can only be such a path.
Result<std::string> dump(const Json& value, int indent)
{
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::type_error&) {
        return fail(invalid_utf8_path);
    }
}

} // namespace

Result<std::string> write_compact(const Json& value) { return dump(value, -1); }

Result<std::string> write_pretty(const Json& value) { return dump(value, 2); }

} // namespace kestrun::json
