#pragma once

#include "core/json_value.hpp"
#include "core/version_ref.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrun::commands {

// The argument object of one call. Each read fails with the bridge's own refusal text, so that a
// body can return it as it is.
class Arguments {
public:
    Arguments(std::string_view command, const std::optional<std::string>& body);

    Result<std::string> text(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;
    Result<VersionRef> vref(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;

private:
    template <typename T> Result<T> read(std::string_view key) const;

    std::string m_command;
    bool m_bytes_payload = false;
    std::optional<std::string> m_body_fault; // the reader's description when the body is not a readable record
    json::Value m_body;
};

// Whether a path argument holds a NUL byte. The system ends a path at the first one, so such a path
// would name another file than the page gave: every command refuses it as a path it cannot use.
bool has_nul_byte(std::string_view path);

} // namespace kestrun::commands
