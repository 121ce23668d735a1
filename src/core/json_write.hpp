#pragma once

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrun::json {

// Members keep the order in which they are added: every record is written in its documented key order.
using Json = nlohmann::ordered_json;

inline constexpr const char* invalid_utf8_path = "path contains invalid UTF-8 characters";

// Compact, for command answers and event payloads.
Result<std::string> write_compact(const Json& value);
// Two-space indentation and no final line break, for the launcher's own files.
Result<std::string> write_pretty(const Json& value);

} // namespace kestrun::json
