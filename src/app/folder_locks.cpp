#include "app/folder_locks.hpp"

#include "core/diagnostics.hpp"
#include "core/files.hpp"
#include "core/lock_file.hpp"
#include "core/private_folder.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace kestrun::app {

namespace {

std::optional<FolderId> folder_id(const fs::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

// The gate is held only while a launcher looks at the folder, copies the old data folder or settles a move: one
// that comes then waits for it, for a while.
constexpr auto gate_wait = std::chrono::seconds(5);

// The lock file's descriptor once its lock is taken; none while another process holds it, after the wait.
Result<std::optional<UniqueFd>> take_lock(const fs::path& file,
                                          std::chrono::milliseconds wait = std::chrono::milliseconds(0))
{
    using namespace std::chrono;
    auto fd = TRY(open_lock_file(file));
    auto deadline = steady_clock::now() + wait;
    while (TRY(try_lock(fd.get())) == LockTry::Held) {
        if (steady_clock::now() >= deadline)
            return std::optional<UniqueFd>();
        std::this_thread::sleep_for(milliseconds(20));
    }
    return std::optional<UniqueFd>(std::move(fd));
}

fs::path parent_of(const fs::path& folder)
{
    auto parent = folder.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Kept apart from the folder, in the player's private folder: nothing is written into the player's folders, and a
// read-only folder is held as well as any other.
Result<std::optional<UniqueFd>> take_folder_lock(const FolderId& folder)
{
    return take_lock(TRY(private_folder()) / fmt::format("{:x}-{:x}.lock", folder.device, folder.inode));
}

// The gate of a folder that may not exist yet, named after the parent that will hold it.
Result<fs::path> gate_of(const fs::path& folder)
{
    auto parent = folder_id(parent_of(folder));
    if (!parent)
        return fail(os_error_text(ENOENT));
    return TRY(private_folder()) /
           fmt::format("{:x}-{:x}-{}.lock", parent->device, parent->inode, folder.filename().string());
}

Result<std::optional<UniqueFd>> take_gate(const fs::path& folder) { return take_lock(TRY(gate_of(folder)), gate_wait); }

void cannot_lock(const fs::path& folder, const std::string& error)
{
    startup_notice(fmt::format("cannot lock {}: {}", display_path(folder), error));
}

} // namespace

std::string in_use_text(const FolderInUse& in_use)
{
    return fmt::format("the data folder {} is in use by another launcher", display_path(in_use.folder));
}

std::optional<FolderInUse> FolderLocks::hold_default_folder(const fs::path& default_root)
{
    m_default_root = default_root;
    // The layout is made below it anyway; made now, the gate can be named after it.
    std::error_code ignored;
    fs::create_directories(parent_of(default_root), ignored);
    // Without a gate the folder's own lock is all there is, and says why it cannot be taken either.
    auto gate = take_gate(default_root);
    if (gate && !*gate)
        return FolderInUse{default_root, std::nullopt};
    if (gate)
        m_default_gate = std::move(**gate);
    if (auto id = folder_id(default_root))
        return hold(default_root, *id);
    return std::nullopt;
}

std::optional<FolderInUse> FolderLocks::make_default_folder()
{
    std::error_code error;
    fs::create_directories(m_default_root, error);
    auto id = folder_id(m_default_root);
    if (!id)
        return std::nullopt;
    if (auto in_use = hold(m_default_root, *id))
        return in_use;
    // Past the gate: the next launcher stops at the folder itself. Kept when the folder could not be locked, as then
    // the gate is all that keeps two launchers apart.
    if (holds(*id))
        m_default_gate.reset();
    return std::nullopt;
}

std::optional<FolderInUse> FolderLocks::hold_data_root(const fs::path& data_root, Missing missing)
{
    std::error_code error;
    if (missing == Missing::Make)
        fs::create_directories(data_root, error);
    auto id = folder_id(data_root);
    if (!id)
        return std::nullopt;
    return hold(data_root, *id);
}

void FolderLocks::while_held(const fs::path& folder, const std::function<void()>& work)
{
    auto id = folder_id(folder);
    if (!id)
        return;
    if (holds(*id))
        return work();
    // In the order a launcher takes them: one that comes meanwhile waits at the gate and then finds the folder free.
    // A lock that cannot be taken at all says nothing of another launcher.
    auto gate = take_gate(folder);
    if (gate && !*gate)
        return;
    auto taken = take_folder_lock(*id);
    if (!taken || *taken)
        work();
}

Result<std::optional<FolderId>> FolderLocks::hold_more(const fs::path& folder)
{
    auto id = folder_id(folder);
    if (!id || holds(*id))
        return std::optional<FolderId>();
    if (auto in_use = hold(folder, *id))
        return fail(in_use_text(*in_use));
    return holds(*id) ? id : std::nullopt;
}

void FolderLocks::let_go(const FolderId& id)
{
    std::erase_if(m_held, [&](const Held& held) { return held.id == id; });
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
std::optional<FolderInUse> FolderLocks::hold(const fs::path& folder, FolderId id)
{
    if (holds(id) || std::find(m_unlockable.begin(), m_unlockable.end(), id) != m_unlockable.end())
        return std::nullopt;
    auto taken = take_folder_lock(id);
    if (!taken) {
        cannot_lock(folder, taken.error());
        m_unlockable.push_back(id);
        return std::nullopt;
    }
    if (!*taken)
        return FolderInUse{folder, id};
    m_held.push_back({id, std::move(**taken)});
    return std::nullopt;
}

} // namespace kestrun::app
