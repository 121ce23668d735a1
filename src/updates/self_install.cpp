#include "updates/self_install.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrun::updates {

namespace {

Error not_writable(const fs::path& target)
{
    return fail(fmt::format("{} cannot be changed by this user. A launcher installed by the system's package "
                            "manager is updated through the package manager.",
                            display_path(target)));
}

Error os_failure(std::string_view action, const fs::path& file, int error_number)
{
    return fail(fmt::format("cannot {} {}: {}", action, display_path(file), os_error_text(error_number)));
}

bool is_permission_error(int error_number) { return error_number == EACCES || error_number == EPERM; }

// Nothing asks for elevated rights: a file or folder this user may not write is the package manager's.
Result<void> check_writable(const fs::path& target)
{
    for (const auto& place : {target, target.parent_path()}) {
        if (::access(place.c_str(), W_OK) == 0)
            continue;
        if (is_permission_error(errno))
            return not_writable(target);
        return os_failure("write", place, errno);
    }
    return {};
}

// The new file: written under a temporary name, with the old mode, flushed to disk.
Result<void> write_replacement(const fs::path& temporary, std::span<const std::uint8_t> bytes, mode_t mode)
{
    auto written = write_file(temporary, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written)
        return fail(fmt::format("cannot write {}: {}", display_path(temporary), written.error()));
    if (::chmod(temporary.c_str(), mode) != 0)
        return os_failure("set the mode of", temporary, errno);
    return {};
}

} // namespace

fs::path running_program()
{
    if (const char* image = std::getenv("APPIMAGE"); image && *image)
        return image;
    std::error_code ignored;
    auto program = fs::read_symlink("/proc/self/exe", ignored).string();
    // The kernel marks the link so once the running file has been replaced.
    constexpr std::string_view replaced = " (deleted)";
    if (program.ends_with(replaced))
        program.resize(program.size() - replaced.size());
    return program;
}

Result<void> replace_executable(const fs::path& target_path, std::span<const std::uint8_t> bytes)
{
    // A link to the program is followed so that the program itself is replaced, not the link.
    std::error_code error;
    auto target = fs::canonical(target_path, error);
    if (error)
        return fail(fmt::format("cannot find {}: {}", display_path(target_path), error.message()));
    struct stat old_file {};
    if (::stat(target.c_str(), &old_file) != 0)
        return os_failure("read", target, errno);
    TRY(check_writable(target));

    auto pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return is_permission_error(errno) ? not_writable(target)
                                          : os_failure("create a file in", target.parent_path(), errno);
    ::close(fd);
    fs::path temporary = pattern;

    auto replaced = write_replacement(temporary, bytes, old_file.st_mode & 07777);
    if (replaced && ::rename(temporary.c_str(), target.c_str()) != 0)
        replaced = os_failure("replace", target, errno);
    if (!replaced) {
        ::unlink(temporary.c_str());
        return replaced;
    }
    // The rename itself is only as durable as the folder entry that records it.
    flush_folder(target.parent_path());
    return {};
}

} // namespace kestrun::updates
