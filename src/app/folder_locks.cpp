#include "app/folder_locks.hpp"

#include "core/diagnostics.hpp"
#include "core/files.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace kestrun::app {

namespace {

struct Opened {
    UniqueFd fd;
    FolderId id;
};

// Close-on-exec: a game the player started goes on after the launcher, and must not keep its folders held.
Result<Opened> open_folder(const fs::path& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return fail(os_error_text(errno));
    return Opened{std::move(fd), {info.st_dev, info.st_ino}};
}

// True once held, false while another process holds it. Never waits.
Result<bool> lock_folder(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    return fail(os_error_text(errno));
}

void cannot_lock(const fs::path& folder, const std::string& error)
{
    startup_notice(fmt::format("cannot lock {}: {}", display_path(folder), error));
}

fs::path parent_of(const fs::path& folder)
{
    auto parent = folder.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

} // namespace

std::optional<FolderInUse> FolderLocks::hold_default_folder(const fs::path& default_root)
{
    m_default_root = default_root;
    auto parent = parent_of(default_root);
    // The layout is made below it anyway; made now, it can be held.
    std::error_code ignored;
    fs::create_directories(parent, ignored);
    auto gate = open_folder(parent);
    if (!gate) {
        cannot_lock(parent, gate.error());
        return std::nullopt;
    }
    auto gate_id = gate->id;
    // Said as the folder the player knows, though it is the parent that is held.
    if (auto in_use = hold(parent, std::move(gate->fd), gate_id))
        return FolderInUse{default_root, in_use->id};
    auto folder = open_folder(default_root);
    if (!folder)
        return std::nullopt;
    auto id = folder->id;
    if (auto in_use = hold(default_root, std::move(folder->fd), id))
        return in_use;
    // Past the parent: the next launcher stops at the folder itself.
    if (holds(id))
        std::erase_if(m_held, [&](const Held& held) { return held.id == gate_id; });
    return std::nullopt;
}

std::optional<FolderInUse> FolderLocks::hold_data_root(const fs::path& data_root, Missing missing)
{
    if (same_path(data_root, m_default_root))
        return std::nullopt;
    std::error_code error;
    if (missing == Missing::Make)
        fs::create_directories(data_root, error);
    if (error || !fs::is_directory(data_root, error))
        return std::nullopt;
    auto folder = open_folder(data_root);
    if (!folder) {
        cannot_lock(data_root, folder.error());
        return std::nullopt;
    }
    return hold(data_root, std::move(folder->fd), folder->id);
}

std::vector<FolderId> FolderLocks::held() const
{
    std::vector<FolderId> ids;
    for (const auto& held : m_held)
        ids.push_back(held.id);
    return ids;
}

bool FolderLocks::holds(const FolderId& id) const
{
    for (const auto& held : m_held)
        if (held.id == id)
            return true;
    return false;
}

// A folder reached by two paths is held once: a second lock of this process's own would find the first in its way.
std::optional<FolderInUse> FolderLocks::hold(const fs::path& folder, UniqueFd fd, FolderId id)
{
    if (holds(id))
        return std::nullopt;
    auto locked = lock_folder(fd.get());
    if (!locked) {
        cannot_lock(folder, locked.error());
        return std::nullopt;
    }
    if (!*locked)
        return FolderInUse{folder, id};
    m_held.push_back({id, std::move(fd)});
    return std::nullopt;
}

} // namespace kestrun::app
