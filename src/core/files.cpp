#include "core/files.hpp"

#include "core/text.hpp"
#include "core/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

namespace kestrun {

namespace {

// Appends what the descriptor holds, up to its end, to the text; false when a read fails.
bool read_to_end(int fd, std::string& text)
{
    char buffer[8192];
    while (true) {
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

std::optional<UniqueFd> open_regular_file(const fs::path& file)
{
    // Only a regular file holds text to read: a folder would read as empty text, and a named pipe
    // would hold the reader until some writer comes (the open does not wait, thanks to O_NONBLOCK,
    // which means nothing for a regular file).
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return fd;
}

std::optional<std::string> read_file(const fs::path& file)
{
    auto fd = open_regular_file(file);
    std::string text;
    if (!fd || !read_to_end(fd->get(), text))
        return std::nullopt;
    return text;
}

std::string os_error_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

Result<void> write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

namespace {

constexpr int write_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// Whether what stands at the name is a named pipe, socket or device (links followed unless O_NOFOLLOW is
// asked for): nothing of the launcher's own, and nothing a file of the launcher's should be written into.
bool holds_special_file(int folder, const char* name, int flags)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return false;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}

// A regular file is never waited on, so the flag that kept the open from waiting goes again: the descriptor
// may be handed to a child (the game's output), which expects an ordinary one.
Result<void> clear_non_blocking(int fd)
{
    int status_flags = ::fcntl(fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        return fail(os_error_text(errno));
    return {};
}

} // namespace

namespace {

// A name made anew by this open alone: whatever stood there goes unopened and unfollowed, and whatever takes
// the name meanwhile makes the open fail instead of being written through.
Result<UniqueFd> create_anew_at(int folder, const char* name, int flags)
{
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        return fail(os_error_text(errno));
    UniqueFd fresh(::openat(folder, name, write_flags | O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0666));
    if (!fresh)
        return fail(os_error_text(errno));
    return fresh;
}

Result<void> write_and_close(UniqueFd fd, std::string_view text, bool flush)
{
    auto written = write_all(fd.get(), text);
    if (written && flush && ::fsync(fd.get()) != 0)
        written = fail(os_error_text(errno));
    if (::close(fd.release()) != 0 && written)
        written = fail(os_error_text(errno));
    return written;
}

} // namespace

Result<UniqueFd> open_for_writing_at(int folder, const char* name, int flags)
{
    // Looked at before it is opened: opening a device can rewind a tape or take over a terminal line.
    if (holds_special_file(folder, name, flags)) {
        if (!(flags & O_CREAT))
            return fail("not a regular file");
        return create_anew_at(folder, name, flags);
    }
    // Without O_NONBLOCK, opening a named pipe put there since the look would wait until somebody reads it.
    UniqueFd fd(::openat(folder, name, write_flags | O_NONBLOCK | flags, 0666));
    if (!fd)
        return fail(os_error_text(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return fail(os_error_text(errno));
    if (!S_ISREG(status.st_mode))
        return fail("not a regular file");
    TRY(clear_non_blocking(fd.get()));
    return fd;
}

Result<UniqueFd> open_for_writing(const fs::path& file, int flags)
{
    return open_for_writing_at(AT_FDCWD, file.c_str(), flags);
}

Result<UniqueFd> create_fresh_file(const fs::path& file) { return create_anew_at(AT_FDCWD, file.c_str(), 0); }

Result<void> write_file(const fs::path& file, std::string_view text)
{
    return write_and_close(TRY(create_fresh_file(file)), text, true);
}

void flush_folder(const fs::path& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

Result<void> flush_file_system(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd || ::syncfs(fd.get()) != 0)
        return fail(os_error_text(errno));
    return {};
}

Result<void> append_file(const fs::path& file, std::string_view text)
{
    return write_and_close(TRY(open_for_writing(file, O_CREAT | O_APPEND)), text, false);
}

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

namespace {

std::vector<std::string> components(const fs::path& path)
{
    std::vector<std::string> parts;
    bool first = true;
    for (const auto& part : path) {
        const auto& name = part.native();
        // A "." at the start is kept so that "./a" and "a" stay apart, as they are different spellings
        // the user may have given; later ones mean nothing.
        if (name.empty() || (name == "." && !first)) {
            first = false;
            continue;
        }
        parts.push_back(name);
        first = false;
    }
    return parts;
}

} // namespace

bool same_components(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool starts_with_components(const fs::path& path, const fs::path& folder)
{
    auto inner = components(path);
    auto outer = components(folder);
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

namespace {

// Makes the names one inside the other, each in the one before, the first in the base: the base is only opened.
Result<void> create_below(const fs::path& base, std::span<const std::string> names)
{
    UniqueFd folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (auto name = names.begin(); folder && name != names.end(); ++name) {
        if (::mkdirat(folder.get(), name->c_str(), 0777) != 0 && errno != EEXIST)
            return fail(os_error_text(errno));
        folder = UniqueFd(::openat(folder.get(), name->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder)
        return fail(os_error_text(errno));
    return {};
}

Result<void> create_whole(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail(error.message());
    return {};
}

} // namespace

Result<void> make_folder(const fs::path& folder, const fs::path& base)
{
    if (!starts_with_components(folder, base))
        return create_whole(folder);
    auto names = components(folder);
    return create_below(base, std::span(names).subspan(components(base).size()));
}

Result<void> create_folder(const fs::path& folder, const fs::path& base)
{
    if (auto made = make_folder(folder, base); !made)
        return fail(fmt::format("Could not create {}: {}", display_path(folder), made.error()));
    return {};
}

fs::path absolute_or_same(const fs::path& path)
{
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

fs::path without_trailing_separators(const fs::path& path)
{
    auto text = path.native();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

bool same_path(const fs::path& a, const fs::path& b)
{
    std::error_code ignored;
    auto resolved = [&](const fs::path& p) {
        auto canonical = fs::canonical(p, ignored);
        return ignored ? p : canonical;
    };
    return same_components(resolved(a), resolved(b));
}

Result<void> copy_dir_all(const fs::path& source, const fs::path& target)
{
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return fail(error.message());
    fs::directory_iterator entries(source, error);
    if (error)
        return fail(error.message());
    for (const auto& entry : entries) {
        auto destination = target / entry.path().filename();
        auto status = entry.symlink_status(error);
        if (error)
            return fail(error.message());
        if (fs::is_symlink(status)) {
            auto link_target = fs::read_symlink(entry.path(), error);
            if (!error)
                fs::create_symlink(link_target, destination, error);
        } else if (fs::is_directory(status)) {
            TRY(copy_dir_all(entry.path(), destination));
        } else {
            fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, error);
        }
        if (error)
            return fail(error.message());
    }
    return {};
}

} // namespace kestrun
