#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace kestrun::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    // Under the given folder instead, e.g. on another file system.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Whether the folder lies on another file system than the system's temporary folder (as /dev/shm often does), for
// tests of what the launcher must copy where it cannot rename.
bool on_another_file_system(const std::filesystem::path& folder);

// The names of the folder's entries that begin with a dot: the launcher's own work in progress.
std::set<std::string> hidden_entries(const std::filesystem::path& folder);

// Every file and link under the folder, relative to it; none when it cannot be listed.
std::set<std::string> files_under(const std::filesystem::path& folder);

void write_text(const std::filesystem::path& file, const std::string& text);
std::string read_text(const std::filesystem::path& file);

} // namespace kestrun::test
