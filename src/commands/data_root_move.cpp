#include "commands/data_root_move.hpp"

#include "commands/move_journal.hpp"
#include "core/app.hpp"
#include "core/busy.hpp"
#include "core/diagnostics.hpp"
#include "core/leftovers.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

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
// whole. Gives whether it copied.
Result<bool> move_folder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (!fs::exists(from, error) || ::rename(from.c_str(), to.c_str()) == 0)
        return false;
    auto held_copy = hold_hidden_name(to.parent_path(), copy_tag);
    const auto& copy = held_copy.path();
    auto copied = copy_dir_all(from, copy);
    if (copied)
        copied = rename_path(copy, to);
    if (!copied) {
        (void)remove_dir_all_if_present(copy);
        return fail(copied.error());
    }
    return true;
}

Result<void> move_folders(const MovePlan& plan)
{
    bool copied = false;
    for (auto name : moved_folders)
        copied |= TRY(move_folder(plan.from / name, plan.to / name));
    // On disk before anything points at them, so that a power cut cannot take the copies once the old folders go.
    if (copied)
        TRY(flush_file_system(plan.to));
    flush_folder(plan.from);
    flush_folder(plan.to);
    return {};
}

// A folder in the new place whose name is still in the old one is a copy; one whose name is not was renamed.
Result<void> move_folders_back(const MovePlan& plan)
{
    for (auto name : moved_folders) {
        auto moved = plan.to / name;
        if (!present(moved))
            continue;
        if (present(plan.from / name))
            TRY(remove_tree_at_once(moved, copy_tag));
        else
            TRY(rename_path(moved, plan.from / name));
    }
    remove_abandoned(plan.to, copy_tag);
    return {};
}

// The old folders go only once each is whole in the new place and nothing points at them any more.
Result<void> remove_old_folders(const MovePlan& plan)
{
    for (auto name : moved_folders)
        if (present(plan.to / name) && present(plan.from / name))
            TRY(remove_tree_at_once(plan.from / name, moved_tag));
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
    auto held_temporary = hold_hidden_name(default_root, location_tag);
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

// What a run that ended, or a step that failed, left of a move that was not committed goes back: location.json
// names what it named, the folders are in the old place, the copies are gone.
Result<void> undo_move(MoveJournal& journal, const fs::path& default_root)
{
    const auto& plan = journal.plan();
    if (recorded_location(default_root) != plan.location_before)
        TRY(record_location(default_root, plan.location_before));
    TRY(move_folders_back(plan));
    return journal.end();
}

Result<void> finish_move(MoveJournal& journal)
{
    TRY(remove_old_folders(journal.plan()));
    return journal.end();
}

Result<void> carry_out(MoveJournal& journal, const fs::path& default_root)
{
    const auto& plan = journal.plan();
    TRY(move_folders(plan));
    TRY(record_location(default_root,
                        same_path(default_root, plan.to) ? std::nullopt : std::optional<fs::path>(plan.to)));
    return journal.commit();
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

void settle_ended_moves(const fs::path& default_root)
{
    for (auto& journal : MoveJournal::left_by_ended_runs(default_root)) {
        auto settled = journal.committed() ? finish_move(journal) : undo_move(journal, default_root);
        if (!settled)
            startup_notice(
                fmt::format("cannot settle the move of the data folder from {} to {} that ended half-way: {}",
                            display_path(journal.plan().from), display_path(journal.plan().to), settled.error()));
    }
    remove_abandoned(default_root, location_tag);
}

std::optional<MoveError> relocate_data_root(const fs::path& default_root, const fs::path& current_root,
                                            const fs::path& new_root)
{
    settle_ended_moves(default_root);
    if (same_path(current_root, new_root))
        return MoveError{MoveError::Kind::Same, {}};
    if (starts_with_components(resolved_new_folder(new_root), canonical_or_same(current_root)))
        return MoveError{MoveError::Kind::Inside, {}};
    std::error_code error;
    for (auto name : moved_folders)
        if (fs::exists(new_root / name, error))
            return MoveError{MoveError::Kind::Exists, display_path(new_root / name)};

    fs::create_directories(new_root, error);
    if (error)
        return io_error(error.message());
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
    if (auto failed = relocate_data_root(state.default_data_root(), current_root, new_root))
        return fail(move_error_message(*failed));
    state.set_data_root(new_root);
    return {};
}

} // namespace kestrun::commands
