#include "commands/arguments.hpp"

#include "core/json_read.hpp"

#include <fmt/format.h>

namespace kestrun::commands {

Arguments::Arguments(std::string_view command, const std::optional<std::string>& body) : m_command(command)
{
    if (!body) {
        m_bytes_payload = true;
        return;
    }
    // JSON that is not an object has no keys: every read then reports the key as missing. A body the
    // reader refuses (nested too deep, say) is the fault of every argument read from it.
    json::Fault fault;
    if (!json::parse(*body, m_body, fault)) {
        m_body = {};
        m_body_fault = json::describe(fault, *body);
    }
}

namespace {

Error invalid_argument(std::string_view key, std::string_view command, std::string_view description)
{
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, description));
}

} // namespace

template <typename T> Result<T> Arguments::read(std::string_view key) const
{
    if (m_bytes_payload)
        return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                m_command, key));
    if (m_body_fault)
        return invalid_argument(key, m_command, *m_body_fault);
    const json::Value* value = m_body.is(json::Value::Kind::Object) ? m_body.member(key) : nullptr;
    if (!value)
        return fail(fmt::format("command {} missing required key {}", m_command, key));
    auto decoded = json::decode<T>(*value);
    if (!decoded)
        return invalid_argument(key, m_command, decoded.error());
    return decoded;
}

Result<std::string> Arguments::text(std::string_view key) const { return read<std::string>(key); }
Result<bool> Arguments::flag(std::string_view key) const { return read<bool>(key); }
Result<VersionRef> Arguments::vref(std::string_view key) const { return read<VersionRef>(key); }
Result<std::vector<std::string>> Arguments::texts(std::string_view key) const
{
    return read<std::vector<std::string>>(key);
}

bool has_nul_byte(std::string_view path) { return path.find('\0') != std::string_view::npos; }

} // namespace kestrun::commands
