/*
 * Starts the Python HTTPS test server as a child process with its own temporary folder, then reads
 * one JSON line from its standard output to learn both ports and the certificate authority file.
 * After that, the C++ side works with the server only through that folder: set_routes writes
 * routes.json and requests reads requests.jsonl. base, silent_base and ca_file are set only once
 * the constructor has read that first line.
 */
#include "support/https_server.hpp"

#include "test_paths.hpp"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace kestrun::test {

namespace fs = std::filesystem;

namespace {

// Reads one byte at a time up to the first newline, which is dropped. End of stream or a read
// error also ends the line, so a server that dies before reporting gives an empty string.
std::string read_line(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

HttpsServer::HttpsServer()
{
    ChildSpec spec;
    spec.program = "/usr/bin/python3";
    spec.arguments = {(fs::path(source_dir) / "tests/support/https_server.py").string(), m_folder.path().string()};
    spec.stdout_to = ChildOutput::pipe();
    spec.stderr_to = ChildOutput::file(STDERR_FILENO);
    auto started = ChildProcess::spawn(spec);
    if (!started)
        throw std::runtime_error("cannot start the test server: " + started.error());
    m_process.emplace(std::move(started).value());
    auto output = m_process->take_stdout();
    // Parsed without exceptions, so an empty or malformed line is caught by the object check below
    // rather than thrown by the parser.
    auto ready = json::Json::parse(read_line(output.get()), nullptr, false);
    if (!ready.is_object())
        throw std::runtime_error("the test server did not start");
    m_base = "https://127.0.0.1:" + std::to_string(ready["port"].get<int>());
    m_silent_base = "https://127.0.0.1:" + std::to_string(ready["silent_port"].get<int>());
    m_ca_file = ready["ca_file"].get<std::string>();
}

void HttpsServer::set_routes(const json::Json& routes)
{
    // The table is written under another name and then renamed over routes.json. The server
    // therefore reads either the old table or the complete new one, never a half-written file.
    auto staged = m_folder / "routes.json.tmp";
    write_text(staged, routes.dump());
    fs::rename(staged, m_folder / "routes.json");
}

std::vector<json::Json> HttpsServer::requests() const
{
    std::vector<json::Json> entries;
    // Each log line is one JSON request. A log that does not exist yet reads as empty text and
    // gives no entries.
    std::istringstream log(read_text(m_folder / "requests.jsonl"));
    for (std::string line; std::getline(log, line);)
        entries.push_back(json::Json::parse(line));
    return entries;
}

} // namespace kestrun::test
