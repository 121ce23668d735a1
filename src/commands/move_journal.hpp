#pragma once

#include "core/leftovers.hpp"
#include "core/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrun::commands {

namespace fs = std::filesystem;

// What a move of the data folder writes down before it changes anything.
struct MovePlan {
    fs::path from; // the data folder the move leaves, absolute
    fs::path to;   // the folder it moves into, absolute
    // The folder location.json named before the move; none when it named none.
    std::optional<fs::path> location_before;
};

// How the move took one folder of the data folder into the new place, as far as its record proves.
enum class FolderMove {
    None,    // not at all: whatever stands at its name in the new place is not the move's
    Renamed, // by a rename, perhaps not yet done: the folder is in one of the two places, and what stands at its
             // name in the other is not the move's
    Copied,  // by a copy that was whole before it took the folder's name in the new place
};

// The record of a move under way, kept in the default data folder, where the next start looks, under a hidden name
// that carries the process: a move that ended half-way is undone by a later run as long as it was not committed,
// and finished once it was. Each step of the record is one operation of the file system, so a record is either
// there whole or not there, and committed or not.
class MoveJournal {
public:
    // Writes the plan down. The error is the operating system's text.
    static Result<MoveJournal> begin(const fs::path& default_root, const MovePlan& plan);
    // The records of moves whose launcher no longer runs. One that was not written whole is removed here: its move
    // had not changed anything yet.
    static std::vector<MoveJournal> left_by_ended_runs(const fs::path& default_root);

    const MovePlan& plan() const { return m_plan; }
    bool committed() const { return m_committed; }
    bool undoing() const { return m_undoing; }

    // Written before the folder's name appears in the new place, so that a later run knows what stands there.
    // The error is the operating system's text.
    Result<void> note_renamed(const char* name);
    // Replaces the note of a rename that failed once the folder's copy is whole, and before the copy takes the
    // folder's name. The error is the operating system's text.
    Result<void> note_copied(const char* name, const fs::path& copy);
    // Whether, and how, the move took the folder with this name.
    FolderMove how_moved(const char* name) const;
    // Whether what stands at the path is the very folder the move copied under this name: the record holds the
    // copy's inode, which only a later folder could share, and only once the record has forgotten the copy.
    bool is_own_copy(const char* name, const fs::path& path) const;
    // The folder is back in its old place, or its copy or old folder set aside: from here on nothing that stands at
    // its name is taken for the move's. The error is the operating system's text.
    Result<void> forget_folder(const char* name);

    // From here on the move is undone, never finished: once a folder has gone back, the folders in the new place are
    // no longer the whole data. The error is the operating system's text.
    Result<void> begin_undo();
    // From here on the move is finished, never undone. The error is the operating system's text.
    Result<void> commit();
    // The move is settled one way or the other: the record goes. The error is the operating system's text.
    Result<void> end();

private:
    MoveJournal(fs::path folder, MovePlan plan, bool committed, bool undoing)
        : m_folder(std::move(folder)), m_plan(std::move(plan)), m_committed(committed), m_undoing(undoing)
    {
    }
    MoveJournal(HeldName name, MovePlan plan)
        : m_folder(name.path()), m_held(std::move(name)), m_plan(std::move(plan)), m_committed(false), m_undoing(false)
    {
    }

    fs::path m_folder;
    // This run's own record, which no sweep of this run takes for an ended run's.
    std::optional<HeldName> m_held;
    MovePlan m_plan;
    bool m_committed;
    bool m_undoing;
};

} // namespace kestrun::commands
