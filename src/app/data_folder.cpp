/*
 * Decides where the launcher keeps its data and loads settings from there into an AppState.
 * default_data_root tries XDG_DATA_HOME, then HOME, then a looser desktop lookup.
 * migrate_old_data_folder copies a "vantrel" folder next to that default root into place when the
 * root does not exist yet. choose_data_root then lets a non-empty environment value, or a
 * location.json file inside the default root, redirect it. load_app_state creates the layout and
 * reads settings there. Failures along the way are reported through startup notices rather than
 * stopping startup.
 */
#include "app/data_folder.hpp"

#include "core/diagnostics.hpp"
#include "core/wall_clock.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kestrun::app {

namespace {

constexpr const char* old_folder_name = "vantrel";

std::optional<std::string> usable_env(const char* name)
{
    // Unset, empty or non-UTF-8 values all count as absent, so the next source is tried.
    const char* value = std::getenv(name);
    if (!value || !*value || !is_utf8(value))
        return std::nullopt;
    return value;
}

std::optional<fs::path> home_from_user_database()
{
    // getpwuid_r writes the entry's strings into this buffer. A call error, an unknown user or a
    // null home directory all yield nullopt.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return fs::path(found->pw_dir);
}

// The per-user data folder as the desktop defines it, for when neither variable is usable as text.
std::optional<fs::path> desktop_data_home()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored here. HOME is taken as raw bytes, without the UTF-8
    // check.
    if (xdg && xdg[0] == '/')
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".local/share";
    if (auto home_dir = home_from_user_database())
        return *home_dir / ".local/share";
    return std::nullopt;
}

} // namespace

void append_startup_log(const fs::path& data_root, const std::string& notice)
{
    auto log = data_root / "logs" / "launcher.log";
    // Each line starts with the bracketed wall-clock seconds. A failed write is only announced,
    // never returned.
    auto written = append_file(log, fmt::format("[{}] {}\n", wall_clock_seconds(), notice));
    if (!written)
        startup_notice(fmt::format("cannot write {}: {}", display_path(log), written.error()));
}

namespace {

Result<void> copy_into_place(const fs::path& old_folder, const fs::path& staging, const fs::path& target)
{
    std::error_code error;
    // A staging folder left by an interrupted earlier copy is cleared first. The rename then makes
    // the target appear only once the copy is whole.
    fs::remove_all(staging, error);
    if (error)
        return fail(error.message());
    TRY(copy_dir_all(old_folder, staging));
    fs::rename(staging, target, error);
    if (error)
        return fail(error.message());
    return {};
}

void create_layout(const fs::path& data_root)
{
    for (auto folder : {"versions", "logs", "settings", "games"}) {
        std::error_code error;
        fs::create_directories(data_root / folder, error);
        // The first failing folder ends the loop; the notice names the data root rather than that
        // folder.
        if (error) {
            startup_notice(fmt::format("cannot create {}: {}", display_path(data_root), error.message()));
            return;
        }
    }
}

} // namespace

fs::path default_data_root()
{
    if (auto xdg = usable_env("XDG_DATA_HOME"))
        return fs::path(*xdg) / "kestrun";
    if (auto home = usable_env("HOME"))
        return fs::path(*home) / ".local/share/kestrun";
    if (auto data_home = desktop_data_home())
        return *data_home / "kestrun";
    // This is a relative path, resolved against the working directory.
    return "kestrun";
}

std::optional<std::string> migrate_old_data_folder(const fs::path& default_root)
{
    auto name = default_root.filename();
    // The name must be a real component, because ".migrating" is appended to it below.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    auto parent = default_root.parent_path();
    if (parent.empty())
        parent = ".";
    struct stat info {};
    // Any existing entry at the default root, whether folder or file, means nothing is copied. So
    // once a migration succeeds, later starts skip it.
    if (::stat(default_root.c_str(), &info) == 0)
        return std::nullopt;
    auto old_folder = parent / old_folder_name;
    if (::stat(old_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || same_path(old_folder, default_root))
        return std::nullopt;

    // For example, /home/u/.local/share/kestrun stages into
    // /home/u/.local/share/kestrun.migrating.
    auto staging = parent / (name.native() + ".migrating");
    auto copied = copy_into_place(old_folder, staging, default_root);
    if (!copied) {
        startup_notice(
            fmt::format("copying the old data folder to {} failed: {}", display_path(default_root), copied.error()));
        return std::nullopt;
    }
    auto notice =
        fmt::format("Copied the data folder from before the rename, {}, to {}. The old folder was left as it was.",
                    display_path(old_folder), display_path(default_root));
    startup_notice(notice);
    return notice;
}

fs::path choose_data_root(const fs::path& default_root, const std::optional<std::string>& data_root_env)
{
    if (data_root_env && !data_root_env->empty())
        return *data_root_env;
    if (auto moved = read_location_file(default_root / "location.json"))
        return *moved;
    return default_root;
}

std::unique_ptr<AppState> load_app_state(const fs::path& default_root, const std::optional<std::string>& data_root_env,
                                         FolderLocks::Missing missing)
{
    auto data_root = choose_data_root(default_root, data_root_env);
    std::error_code error;
    // With Missing::Make the layout is created even when the root is absent. Otherwise it is
    // created only for an existing folder, and a stat error counts as absent.
    if (missing == FolderLocks::Missing::Make || fs::is_directory(data_root, error))
        create_layout(data_root);
    auto read = read_settings_file(settings_file(data_root));
    return std::make_unique<AppState>(default_root, data_root, std::move(read.settings), read.old_file);
}

} // namespace kestrun::app
