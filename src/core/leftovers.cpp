#include "core/leftovers.hpp"

#include "core/files.hpp"

#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

namespace kestrun {

namespace {

std::atomic<std::uint64_t> hidden_counter = 0;

// The process id in ".<tag>-<pid>-<counter>", or 0 when the name is not one of ours.
pid_t owner_of(std::string_view name, std::string_view tag)
{
    auto prefix = fmt::format(".{}-", tag);
    if (!name.starts_with(prefix))
        return 0;
    name.remove_prefix(prefix.size());
    auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size())
        return 0;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc{} || end != name.data() + dash || pid <= 0)
        return 0;
    auto counter = name.substr(dash + 1);
    std::uint64_t ignored = 0;
    auto [counter_end, counter_error] = std::from_chars(counter.data(), counter.data() + counter.size(), ignored);
    if (counter_error != std::errc{} || counter_end != counter.data() + counter.size())
        return 0;
    return pid;
}

// A process we may not signal still runs; only "no such process" says it has ended.
bool still_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

} // namespace

fs::path hidden_name_in(const fs::path& folder, std::string_view tag)
{
    return folder / fmt::format(".{}-{}-{}", tag, static_cast<unsigned>(::getpid()), hidden_counter++);
}

std::vector<fs::path> abandoned_entries(const fs::path& folder, std::string_view tag)
{
    std::vector<fs::path> abandoned;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (auto end = fs::directory_iterator(); !error && entries != end; entries.increment(error)) {
        auto owner = owner_of(entries->path().filename().native(), tag);
        if (owner != 0 && !still_runs(owner))
            abandoned.push_back(entries->path());
    }
    return abandoned;
}

void remove_abandoned(const fs::path& folder, std::string_view tag)
{
    for (const auto& entry : abandoned_entries(folder, tag))
        (void)remove_dir_all_if_present(entry);
}

Result<void> remove_dir_all_if_present(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        return fail(error.message());
    return {};
}

Result<std::optional<fs::path>> set_aside(const fs::path& path, std::string_view tag)
{
    auto aside = hidden_name_in(path.parent_path(), tag);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT)
            return std::optional<fs::path>();
        return fail(os_error_text(errno));
    }
    return std::optional(std::move(aside));
}

Result<void> remove_tree_at_once(const fs::path& path, std::string_view tag)
{
    if (auto aside = TRY(set_aside(path, tag)))
        (void)remove_dir_all_if_present(*aside);
    return {};
}

} // namespace kestrun
