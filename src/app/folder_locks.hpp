#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::app {

namespace fs = std::filesystem;

// A folder as the kernel knows it, whatever path leads there.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FolderId&) const = default;
};

// A folder that another launcher holds. No id while that launcher is still making it: there is no launcher to ask
// yet, only one to wait for.
struct FolderInUse {
    fs::path folder;
    std::optional<FolderId> id;
};

// What a start, or a move, on a folder that another launcher holds is told.
std::string in_use_text(const FolderInUse& in_use);

// One launcher per data folder: the folders this process works in, each held by the lock of a file of the player's
// own named after the folder's device and inode in the player's private folder, which the kernel drops when the
// process ends, however it ends. Not a lock on the folder itself: anyone who may read a folder may lock it too. A
// problem other than a folder in use is said on standard error, once, and the start goes on without that lock.
class FolderLocks {
public:
    // The default data folder, before the one-time migration and the settle of ended moves look at it. Its gate, a
    // lock named after its parent and its name, is held first, waited for a while, and until the folder is made and
    // held: the migration must find the folder missing, and two first starts must never both get through.
    std::optional<FolderInUse> hold_default_folder(const fs::path& default_root);
    // Once the default folder is settled: it is made and held, and its parent's lock file lets go.
    std::optional<FolderInUse> make_default_folder();
    // What to do with a data folder that does not exist yet: make it, once the folder is settled and the layout
    // is made there next; or leave it, while a move that ended half-way may still have to be settled there (a
    // folder made then would pass for the move's old place on a disk that is away).
    enum class Missing { Make, Leave };
    // A data folder this run works in. Nothing to hold when it is missing and left, or cannot be made: no data can
    // be kept there either.
    std::optional<FolderInUse> hold_data_root(const fs::path& data_root, Missing missing);
    // Does the work with the folder held: by this run already, or for the work alone. Skipped while another launcher
    // holds it, as that one does such work itself, and when the folder does not exist.
    void while_held(const fs::path& folder, const std::function<void()>& work);
    // A folder that this run is to work in from now on, held as the start's are. Fails while another launcher holds
    // it, with in_use_text; else gives the lock taken for it, for let_go: none when the run held it already, or it
    // cannot be locked (said as at the start).
    Result<std::optional<FolderId>> hold_more(const fs::path& folder);
    void let_go(const FolderId& id);

    std::vector<FolderId> held() const;

private:
    struct Held {
        FolderId id;
        UniqueFd lock;
    };

    std::optional<FolderInUse> hold(const fs::path& folder, FolderId id);
    bool holds(const FolderId& id) const;

    fs::path m_default_root;
    UniqueFd m_default_gate;
    std::vector<Held> m_held;
    std::vector<FolderId> m_unlockable;
};

} // namespace kestrun::app
