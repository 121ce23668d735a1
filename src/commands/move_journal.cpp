#include "commands/move_journal.hpp"

#include "core/files.hpp"
#include "core/leftovers.hpp"

namespace kestrun::commands {

namespace {

// The record is a folder of symbolic links, one a path: a link holds a path byte for byte, which JSON text
// cannot when the path is not UTF-8, and each is made in one step. "to" is made last, so a record that has it is
// whole; "committed" comes with the commit.
constexpr const char* journal_tag = "data-move";
constexpr const char* location_entry = "location";
constexpr const char* from_entry = "from";
constexpr const char* to_entry = "to";
constexpr const char* committed_entry = "committed";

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

} // namespace

Result<MoveJournal> MoveJournal::begin(const fs::path& default_root, const MovePlan& plan)
{
    std::error_code error;
    fs::create_directories(default_root, error);
    if (error)
        return fail(error.message());
    auto name = hold_hidden_name(default_root, journal_tag);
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
        std::error_code error;
        bool committed = fs::exists(fs::symlink_status(folder / committed_entry, error));
        journals.push_back(MoveJournal(folder, {*from, *to, read_entry(folder, location_entry)}, committed));
    }
    return journals;
}

Result<void> MoveJournal::commit()
{
    std::error_code error;
    fs::create_directory(m_folder / committed_entry, error);
    if (error)
        return fail(error.message());
    flush_folder(m_folder);
    m_committed = true;
    return {};
}

Result<void> MoveJournal::end() { return remove_dir_all_if_present(m_folder); }

} // namespace kestrun::commands
