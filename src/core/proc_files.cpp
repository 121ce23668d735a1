/*
 * Reads small /proc files with a size cap, and checks whether /proc numbers processes the way this
 * process sees them.
 */
#include "core/proc_files.hpp"

#include "core/pipe_text.hpp"
#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace kestrun {

namespace {

constexpr std::size_t proc_file_limit = 64 * 1024;

} // namespace

std::optional<std::string> read_proc_file(int folder, const std::string& name)
{
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // The cap is checked before each read, so the text may pass it by up to one 4096-byte buffer;
    // anything beyond is left unread, not treated as failure.
    while (text.size() < proc_file_limit) {
        auto got = read_some(fd.get(), buffer, sizeof buffer);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    return text;
}

bool proc_numbers_ours()
{
    std::error_code error;
    // A failed readlink yields an empty path, which never equals a pid, so the answer is false.
    return std::filesystem::read_symlink("/proc/self", error).native() == std::to_string(::getpid());
}

} // namespace kestrun
