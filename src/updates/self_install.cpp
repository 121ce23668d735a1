#include "updates/self_install.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A temporary file of an update is locked (flock) by the run that writes it until it has replaced the program or
// been removed. The kernel drops the lock when that run ends, however it ends and whatever its pid, so a file of
// that name that nobody holds locked was left by a run that ended. Several launchers may run from one program
// (one per data folder), so nothing else beside the program proves whose a file is.
struct UpdateFile {
    UniqueFd fd;
    fs::path path;
};

std::string update_file_prefix(const fs::path& target) { return "." + target.filename().string() + ".update-"; }

// Whether the name is the prefix and the six letters or digits of mkstemp.
bool is_update_file_name(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return false;
    name.remove_prefix(prefix.size());
    auto letter_or_digit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return name.size() == 6 && std::all_of(name.begin(), name.end(), letter_or_digit);
}

// Whether the name still stands for the regular file that is open.
bool still_named(int fd, const fs::path& path)
{
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && S_ISREG(open_file.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// False when another launcher's sweep took the file in the moment between its creation and the lock. A file
// system without these locks keeps the file unlocked, and no sweep there can take it either.
bool lock_new_file(int fd, const fs::path& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    return still_named(fd, path);
}

Result<UpdateFile> create_update_file(const fs::path& target)
{
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        auto pattern = (target.parent_path() / (update_file_prefix(target) + "XXXXXX")).string();
        UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd)
            return is_permission_error(errno) ? not_writable(target)
                                              : os_failure("create a file in", target.parent_path(), errno);
        if (lock_new_file(fd.get(), pattern))
            return UpdateFile{std::move(fd), pattern};
        if (attempt == attempts)
            return os_failure("create a file in", target.parent_path(), EBUSY);
    }
}

// The new bytes with the old mode, flushed to disk, through the locked file.
Result<void> write_replacement(const UpdateFile& file, std::span<const std::uint8_t> bytes, mode_t mode)
{
    auto written =
        write_all(file.fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (written && ::fsync(file.fd.get()) != 0)
        written = fail(os_error_text(errno));
    if (!written)
        return fail(fmt::format("cannot write {}: {}", display_path(file.path), written.error()));
    if (::fchmod(file.fd.get(), mode) != 0)
        return os_failure("set the mode of", file.path, errno);
    return {};
}

// Only a file that nobody holds locked goes, and only while its name still stands for the file that was locked.
void remove_if_ended(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && still_named(fd.get(), path))
        ::unlink(path.c_str());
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

    auto temporary = TRY(create_update_file(target));
    auto replaced = write_replacement(temporary, bytes, old_file.st_mode & 07777);
    if (replaced && ::rename(temporary.path.c_str(), target.c_str()) != 0)
        replaced = os_failure("replace", target, errno);
    if (!replaced) {
        ::unlink(temporary.path.c_str());
        return replaced;
    }
    // The rename itself is only as durable as the folder entry that records it.
    flush_folder(target.parent_path());
    return {};
}

void remove_ended_updates(const fs::path& target_path)
{
    std::error_code error;
    auto target = fs::canonical(target_path, error);
    if (error)
        return;
    auto prefix = update_file_prefix(target);
    fs::directory_iterator entries(target.parent_path(), error);
    for (auto end = fs::directory_iterator(); !error && entries != end; entries.increment(error))
        if (is_update_file_name(entries->path().filename().native(), prefix))
            remove_if_ended(entries->path());
}

} // namespace kestrun::updates
