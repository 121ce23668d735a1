#pragma once

#include "core/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrun::app {

namespace fs = std::filesystem;

// A folder as the kernel knows it, whatever path leads there.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FolderId&) const = default;
};

// A folder that another launcher holds.
struct FolderInUse {
    fs::path folder;
    FolderId id;
};

// One launcher per data folder: the folders this process works in, each held by a lock (flock on the folder
// itself, so nothing is written into it) that the kernel drops when the process ends, however it ends. Kept for
// the whole life of the process; a problem other than a folder in use is said on standard error and the start
// goes on without that lock.
class FolderLocks {
public:
    // The default data folder. While it cannot be opened as a folder its parent is held instead, for good: the
    // one-time migration must still find the folder missing, and every launcher takes the parent on its way to the
    // folder, so two never get past each other.
    std::optional<FolderInUse> hold_default_folder(const fs::path& default_root);
    // What to do with a data folder that does not exist yet: make it, once the folder is settled and the layout
    // is made there next; or leave it, while a move that ended half-way may still have to be settled there (a
    // folder made then would pass for the move's old place on a disk that is away).
    enum class Missing { Make, Leave };
    // The data folder in use, when it is not the default one. Nothing to hold when it is missing and left, or
    // cannot be made: no data can be kept there either.
    std::optional<FolderInUse> hold_data_root(const fs::path& data_root, Missing missing);

    const fs::path& default_root() const { return m_default_root; }
    std::vector<FolderId> held() const;

private:
    struct Held {
        FolderId id;
        UniqueFd fd;
    };

    std::optional<FolderInUse> hold(const fs::path& folder, UniqueFd fd, FolderId id);
    bool holds(const FolderId& id) const;

    fs::path m_default_root;
    std::vector<Held> m_held;
};

} // namespace kestrun::app
