#pragma once

#include <sys/types.h>

#include <filesystem>

namespace kestrun::test {

// The permission bits (set-user-id and the like included) of the path itself, links not followed.
unsigned permissions_of(const std::filesystem::path& path);

mode_t current_umask();

// Makes the file immutable (the flag of chattr +i), so that nobody, root included, can delete it, until the end
// of the scope lifts the flag from every file under the folder, wherever the file has been moved to by then.
// made() is false on a file system without the flag.
class ImmutableFile {
public:
    ImmutableFile(const std::filesystem::path& file, std::filesystem::path folder);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool made() const { return m_made; }

private:
    std::filesystem::path m_folder;
    bool m_made;
};

} // namespace kestrun::test
