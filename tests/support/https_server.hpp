#pragma once

#include "core/child_process.hpp"
#include "core/json_write.hpp"
#include "support/temp_dir.hpp"

#include <string>
#include <vector>

namespace kestrun::test {

// tests/support/https_server.py on 127.0.0.1, with a certificate authority made for this server alone.
// Its answers come from a routes table that the test may change at any time (see the script).
class HttpsServer {
public:
    HttpsServer();

    // https://127.0.0.1:<port>, to which paths are appended.
    const std::string& base() const { return m_base; }
    std::string url(const std::string& path) const { return m_base + path; }
    const std::filesystem::path& ca_file() const { return m_ca_file; }
    // https://127.0.0.1:<port> of a listener that takes connections and never answers, not even the TLS
    // handshake.
    const std::string& silent_base() const { return m_silent_base; }

    // The whole table: path with query -> answer.
    void set_routes(const json::Json& routes);
    // Every request received so far: {"method", "path", "headers"}.
    std::vector<json::Json> requests() const;

private:
    TempDir m_folder;
    std::optional<ChildProcess> m_process;
    std::string m_base;
    std::string m_silent_base;
    std::filesystem::path m_ca_file;
};

} // namespace kestrun::test
