#include "commands/move_journal.hpp"

#include "core/files.hpp"
#include "core/leftovers.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace kestrun::commands {

namespace {

// The record is a folder of symbolic links, one a path: a link holds a path byte for byte, which JSON text
// cannot when the path is not UTF-8, and each is made in one step. "to" is made last, so a record that has it is
// whole; "committed" comes with the commit, "undoing" before the first folder goes back. Each moved folder has a link
// under its own name that says how it went.
constexpr const char* journal_tag = "data-move";
constexpr const char* location_entry = "location";
constexpr const char* from_entry = "from";
constexpr const char* to_entry = "to";
constexpr const char* committed_entry = "committed";
constexpr const char* undoing_entry = "undoing";
constexpr std::string_view renamed_note = "renamed";
constexpr std::string_view copied_note = "copied:";

Result<void> write_entries(const fs::path& folder, const MovePlan& plan)
{
    std::error_code error;
    fs::create_directory(folder, error);
    if (!error && plan.location_before)
        fs::create_symlink(*plan.location_before, folder / location_entry, error);
    if (!error)
        fs::create_symlink(plan.from, folder / from_entry, error);
    if (!error)
        fs::create_symlink(plan.to, folder / to_entry, error);
    if (error)
        return fail(error.message());
    return {};
}

std::optional<fs::path> read_entry(const fs::path& folder, const char* name)
{
    std::error_code error;
    auto path = fs::read_symlink(folder / name, error);
    if (error)
        return std::nullopt;
    return path;
}

bool has_entry(const fs::path& folder, const char* name)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(folder / name, error));
}

// A mark is an empty folder, made in one step and on disk before the step it allows.
Result<void> make_mark(const fs::path& folder, const char* name)
{
    std::error_code error;
    fs::create_directory(folder / name, error);
    if (error)
        return fail(error.message());
    flush_folder(folder);
    return {};
}

// A folder's note replaces the one before it in one rename; a link half made by a run that ended is taken away first.
Result<void> write_note(const fs::path& folder, const char* name, const std::string& note)
{
    auto next = folder / fmt::format("{}.next", name);
    std::error_code error;
    fs::remove(next, error);
    if (!error)
        fs::create_symlink(note, next, error);
    if (!error)
        fs::rename(next, folder / name, error);
    if (error)
        return fail(error.message());
    flush_folder(folder);
    return {};
}

// The inode number of the folder at the path, without following a link there (errno says why there is none). Device
// numbers are left out: a disk plugged in again after a restart may come back under another one.
std::optional<ino_t> folder_inode(const fs::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return std::nullopt;
    }
    return status.st_ino;
}

std::optional<ino_t> copied_inode(std::string_view note)
{
    if (!note.starts_with(copied_note))
        return std::nullopt;
    note.remove_prefix(copied_note.size());
    ino_t inode = 0;
    auto [end, error] = std::from_chars(note.data(), note.data() + note.size(), inode);
    if (note.empty() || error != std::errc{} || end != note.data() + note.size())
        return std::nullopt;
    return inode;
}

} // namespace

Result<MoveJournal> MoveJournal::begin(const fs::path& default_root, const MovePlan& plan)
{
    std::error_code error;
    fs::create_directories(default_root, error);
    if (error)
        return fail(error.message());
    auto name = TRY(hold_hidden_name(default_root, journal_tag));
    const auto& folder = name.path();
    if (auto written = write_entries(folder, plan); !written) {
        (void)remove_dir_all_if_present(folder);
        return fail(written.error());
    }
    // On disk before the first folder moves, so that a power cut cannot leave a move without its record.
    flush_folder(folder);
    flush_folder(default_root);
    return MoveJournal(std::move(name), plan);
}

std::vector<MoveJournal> MoveJournal::left_by_ended_runs(const fs::path& default_root)
{
    std::vector<MoveJournal> journals;
    for (const auto& folder : abandoned_entries(default_root, journal_tag)) {
        auto from = read_entry(folder, from_entry);
        auto to = read_entry(folder, to_entry);
        if (!from || !to) {
            (void)remove_dir_all_if_present(folder);
            continue;
        }
        journals.push_back(MoveJournal(folder, {*from, *to, read_entry(folder, location_entry)},
                                       has_entry(folder, committed_entry), has_entry(folder, undoing_entry)));
    }
    return journals;
}

Result<void> MoveJournal::note_renamed(const char* name)
{
    return write_note(m_folder, name, std::string(renamed_note));
}

Result<void> MoveJournal::note_copied(const char* name, const fs::path& copy)
{
    auto inode = folder_inode(copy);
    if (!inode)
        return fail(os_error_text(errno));
    return write_note(m_folder, name, fmt::format("{}{}", copied_note, *inode));
}

FolderMove MoveJournal::how_moved(const char* name) const
{
    auto note = read_entry(m_folder, name);
    if (!note)
        return FolderMove::None;
    if (note->native() == renamed_note)
        return FolderMove::Renamed;
    return copied_inode(note->native()) ? FolderMove::Copied : FolderMove::None;
}

bool MoveJournal::is_own_copy(const char* name, const fs::path& path) const
{
    auto note = read_entry(m_folder, name);
    auto inode = folder_inode(path);
    return note && inode && copied_inode(note->native()) == inode;
}

Result<void> MoveJournal::forget_folder(const char* name)
{
    std::error_code error;
    fs::remove(m_folder / name, error);
    if (error)
        return fail(error.message());
    flush_folder(m_folder);
    return {};
}

Result<void> MoveJournal::begin_undo()
{
    if (!m_undoing)
        TRY(make_mark(m_folder, undoing_entry));
    m_undoing = true;
    return {};
}

Result<void> MoveJournal::commit()
{
    TRY(make_mark(m_folder, committed_entry));
    m_committed = true;
    return {};
}

Result<void> MoveJournal::end() { return remove_dir_all_if_present(m_folder); }

} // namespace kestrun::commands
