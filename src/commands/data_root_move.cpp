#include "commands/data_root_move.hpp"

#include "commands/move_journal.hpp"
#include "core/app.hpp"
#include "core/busy.hpp"
#include "core/diagnostics.hpp"
#include "core/leftovers.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace kestrun::commands {

namespace {

constexpr std::array<const char*, 4> moved_folders = {"versions", "games", "logs", "settings"};

MoveError io_error(std::string text) { return {MoveError::Kind::Io, std::move(text)}; }

fs::path chosen_folder(const fs::path& default_root, const fs::path& target)
{
    auto folder = without_trailing_separators(target);
    if (same_components(folder, default_root) || folder.filename() == "kestrun")
        return folder;
    return folder / "kestrun";
}

fs::path canonical_or_same(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// The new folder need not exist yet, so only its parent is resolved.
fs::path resolved_new_folder(const fs::path& folder)
{
    if (!folder.has_parent_path() || folder.parent_path() == folder)
        return folder;
    std::error_code error;
    auto parent = fs::canonical(folder.parent_path(), error);
    return error ? folder : parent / folder.filename();
}

// Hidden names of the move's work in progress: a copy not yet whole in the new folder, an old folder set aside
// in the current one to be removed, a location.json not yet in place.
constexpr const char* copy_tag = "moving";
constexpr const char* moved_tag = "moved";
constexpr const char* location_tag = "location";

bool present(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

Result<void> rename_path(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(os_error_text(errno));
    return {};
}

// By a rename, or else (another file system, typically) by a copy that gets the folder's name only once it is
// whole. The record says which before anything stands at the name in the new place. Gives whether it copied.
Result<bool> move_folder(MoveJournal& journal, const char* name)
{
    auto from = journal.plan().from / name;
    auto to = journal.plan().to / name;
    std::error_code error;
    if (!fs::exists(from, error))
        return false;
    TRY(journal.note_renamed(name));
    if (::rename(from.c_str(), to.c_str()) == 0)
        return false;
    auto held_copy = TRY(hold_hidden_name(to.parent_path(), copy_tag));
    const auto& copy = held_copy.path();
    auto copied = copy_dir_all(from, copy);
    if (copied)
        copied = journal.note_copied(name, copy);
    if (copied)
        copied = rename_path(copy, to);
    if (!copied) {
        (void)remove_dir_all_if_present(copy);
        return fail(copied.error());
    }
    return true;
}

Result<void> move_folders(MoveJournal& journal)
{
    const auto& plan = journal.plan();
    bool copied = false;
    for (auto name : moved_folders)
        copied |= TRY(move_folder(journal, name));
    // On disk before anything points at them, so that a power cut cannot take the copies once the old folders go.
    if (copied)
        TRY(flush_file_system(plan.to));
    flush_folder(plan.from);
    flush_folder(plan.to);
    return {};
}

// The folder is set aside before the record forgets it and removed after, so that whatever later stands at its name
// is never taken for the move's.
Result<void> remove_and_forget(MoveJournal& journal, const char* name, const fs::path& folder, std::string_view tag)
{
    auto aside = TRY(set_aside(folder, tag));
    TRY(journal.forget_folder(name));
    if (aside)
        (void)remove_dir_all_if_present(aside->path());
    return {};
}

// Only what the record proves goes back. A renamed folder is renamed back, which goes over an empty folder at its old
// name (a layout the set-up step made while a settle could not be done) but never over one that holds anything; one
// that is in neither place is on a disk that is away, and is waited for. A
// folder at the name in the new place is removed only when it is the move's own copy and the folder it was copied
// from is still there: never the only copy within reach. Anything else there stays.
Result<void> move_folder_back(MoveJournal& journal, const char* name)
{
    auto moved = journal.plan().to / name;
    auto old = journal.plan().from / name;
    switch (journal.how_moved(name)) {
    case FolderMove::None:
        return {};
    case FolderMove::Renamed:
        if (present(moved))
            TRY(rename_path(moved, old));
        else if (!present(old))
            return fail(os_error_text(ENOENT));
        return journal.forget_folder(name);
    case FolderMove::Copied:
        if (!journal.is_own_copy(name, moved))
            return journal.forget_folder(name);
        if (!present(old))
            return fail(os_error_text(ENOENT));
        return remove_and_forget(journal, name, moved, copy_tag);
    }
    return {};
}

// An old folder goes only once its copy is whole in the new place and nothing points at it any more; a renamed one
// left nothing behind, so whatever stands at its old name is not the move's. While the old folder is away (a disk
// not plugged in) the record waits for it: what stands at its name later is then still known for the move's. While
// the copy is away, the old folder is the only one within reach, and stays.
Result<void> remove_old_folders(MoveJournal& journal)
{
    const auto& plan = journal.plan();
    if (!present(plan.from))
        return fail(os_error_text(ENOENT));
    for (auto name : moved_folders) {
        if (journal.how_moved(name) != FolderMove::Copied)
            continue;
        if (!present(plan.to / name))
            return fail(os_error_text(ENOENT));
        TRY(remove_and_forget(journal, name, plan.from / name, moved_tag));
    }
    remove_abandoned(plan.from, moved_tag);
    return {};
}

fs::path location_file(const fs::path& default_root) { return default_root / "location.json"; }

// location.json names the folder, or is removed when the data goes home; replaced in one rename, never written
// in place.
Result<void> record_location(const fs::path& default_root, const std::optional<fs::path>& data_root)
{
    std::error_code error;
    if (!data_root) {
        fs::remove(location_file(default_root), error);
        return error ? fail(error.message()) : Result<void>{};
    }
    fs::create_directories(default_root, error);
    if (error)
        return fail(error.message());
    auto text = TRY(json::write_pretty(json::Json{{"data_root", data_root->native()}}));
    auto held_temporary = TRY(hold_hidden_name(default_root, location_tag));
    const auto& temporary = held_temporary.path();
    auto written = write_file(temporary, text);
    if (written)
        written = rename_path(temporary, location_file(default_root));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    flush_folder(default_root);
    return {};
}

std::optional<fs::path> recorded_location(const fs::path& default_root)
{
    return read_location_file(location_file(default_root));
}

// What location.json says once the move is done: nothing when the data went home.
std::optional<fs::path> location_after(const fs::path& default_root, const MovePlan& plan)
{
    return same_path(default_root, plan.to) ? std::nullopt : std::optional<fs::path>(plan.to);
}

// Whether the record proves that the move got as far as its end: every folder it took is whole in the new place, and
// location.json names that place. Nothing has gone back yet, since an undo marks the record first.
bool proves_moved(const MoveJournal& journal, const fs::path& default_root)
{
    const auto& plan = journal.plan();
    if (journal.undoing() || recorded_location(default_root) != location_after(default_root, plan))
        return false;
    return std::all_of(moved_folders.begin(), moved_folders.end(), [&](const char* name) {
        switch (journal.how_moved(name)) {
        case FolderMove::None:
            return true;
        case FolderMove::Renamed:
            return present(plan.to / name);
        case FolderMove::Copied:
            return journal.is_own_copy(name, plan.to / name);
        }
        return false;
    });
}

// What a run that ended, or a step that failed, left of a move that was not committed goes back: the folders are in
// the old place, the copies are gone. Only then does location.json name what it named before, and only while it still
// names the move's target: it never points back at the old folder before the folders are there, and one that names
// another folder was written after the move. Nothing goes back while the old folder is away (a disk not plugged
// in): the record waits for it, and the copies stay.
Result<void> undo_move(MoveJournal& journal, const fs::path& default_root)
{
    const auto& plan = journal.plan();
    if (!present(plan.from))
        return fail(os_error_text(ENOENT));
    TRY(journal.begin_undo());
    for (auto name : moved_folders)
        TRY(move_folder_back(journal, name));
    remove_abandoned(plan.to, copy_tag);
    if (auto location = recorded_location(default_root);
        location != plan.location_before && location == location_after(default_root, plan))
        TRY(record_location(default_root, plan.location_before));
    return journal.end();
}

Result<void> finish_move(MoveJournal& journal)
{
    TRY(remove_old_folders(journal));
    return journal.end();
}

// A move the record proves whole in the new place is finished, whether or not the old folder is there: the new place
// may have been used since, while the old disk was away. Any other goes back, unless the run works in its new folder.
Result<void> settle(MoveJournal& journal, const fs::path& default_root, const std::optional<fs::path>& in_use)
{
    if (!journal.committed() && proves_moved(journal, default_root))
        TRY(journal.commit());
    if (journal.committed())
        return finish_move(journal);
    if (in_use && same_path(journal.plan().to, *in_use))
        return {};
    return undo_move(journal, default_root);
}

Result<void> carry_out(MoveJournal& journal, const fs::path& default_root)
{
    TRY(move_folders(journal));
    TRY(record_location(default_root, location_after(default_root, journal.plan())));
    return journal.commit();
}

// The move into a new folder that this run holds.
std::optional<MoveError> move_into_held(const fs::path& default_root, const fs::path& current_root,
                                        const fs::path& new_root)
{
    std::error_code error;
    for (auto name : moved_folders)
        if (fs::exists(new_root / name, error))
            return MoveError{MoveError::Kind::Exists, display_path(new_root / name)};
    auto journal = MoveJournal::begin(
        default_root, {absolute_or_same(current_root), absolute_or_same(new_root), recorded_location(default_root)});
    if (!journal)
        return io_error(journal.error());
    if (auto moved = carry_out(*journal, default_root); !moved) {
        // Left as it is when it cannot be undone now: the next start tries again.
        (void)undo_move(*journal, default_root);
        return io_error(moved.error());
    }
    // What cannot be removed now is removed by the next start.
    (void)finish_move(*journal);
    return std::nullopt;
}

} // namespace

std::string move_error_message(const MoveError& error)
{
    switch (error.kind) {
    case MoveError::Kind::Same:
        return "That is already the data folder.";
    case MoveError::Kind::Inside:
        return "The new folder cannot be inside the current data folder.";
    case MoveError::Kind::Exists:
        return fmt::format("\"{}\" already exists in the chosen folder. Pick an empty folder.", error.detail);
    case MoveError::Kind::Io:
        break;
    }
    return fmt::format("Moving failed: {}", error.detail);
}

std::vector<fs::path> settle_ended_moves(const fs::path& default_root, const std::optional<fs::path>& in_use)
{
    std::vector<fs::path> away;
    for (auto& journal : MoveJournal::left_by_ended_runs(default_root)) {
        auto settled = settle(journal, default_root, in_use);
        if (settled)
            continue;
        const auto& plan = journal.plan();
        startup_notice(fmt::format("cannot settle the move of the data folder from {} to {} that ended half-way: {}",
                                   display_path(plan.from), display_path(plan.to), settled.error()));
        for (const auto& folder : {plan.from, plan.to})
            if (!present(folder))
                away.push_back(folder);
    }
    remove_abandoned(default_root, location_tag);
    return away;
}

std::optional<MoveError> relocate_data_root(App& app, const fs::path& default_root, const fs::path& current_root,
                                            const fs::path& new_root)
{
    // A folder that a record still waits for is on a disk that is away: its data cannot move from there, and a
    // folder made at its name would be hidden once the disk is back, and taken for the record's.
    for (const auto& away : settle_ended_moves(default_root, current_root))
        if (same_path(away, current_root) || same_path(away, new_root))
            return io_error(os_error_text(ENOENT));
    if (same_path(current_root, new_root))
        return MoveError{MoveError::Kind::Same, {}};
    if (starts_with_components(resolved_new_folder(new_root), canonical_or_same(current_root)))
        return MoveError{MoveError::Kind::Inside, {}};

    std::error_code error;
    fs::create_directories(new_root, error);
    if (error)
        return io_error(error.message());
    // Before anything there is looked at or copied: a launcher that works there keeps its folder, and one that
    // starts there meanwhile hands over to this one.
    auto held = app.hold_folder(new_root);
    if (!held)
        return io_error(held.error());
    auto failed = move_into_held(default_root, current_root, new_root);
    if (failed)
        (*held)();
    return failed;
}

Result<void> move_data_root(App& app, const Arguments& args)
{
    auto target = TRY(args.text("target"));
    AppState& state = app.state();
    TRY(refuse_while_busy(state));
    auto moving = TRY(state.install_gate().begin_move());
    if (!target.starts_with('/') || has_nul_byte(target))
        return fail("Choose an absolute folder.");
    auto new_root = chosen_folder(state.default_data_root(), target);
    auto current_root = state.current_data_root();
    if (auto failed = relocate_data_root(app, state.default_data_root(), current_root, new_root))
        return fail(move_error_message(*failed));
    state.set_data_root(new_root);
    return {};
}

} // namespace kestrun::commands
