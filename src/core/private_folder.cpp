#include "core/private_folder.hpp"

#include "core/files.hpp"

#include <fmt/format.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace kestrun {

namespace {

namespace fs = std::filesystem;

Result<void> check_private(const fs::path& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(os_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail(fmt::format("{} is not a folder that only this user may enter", display_path(folder)));
    return {};
}

Result<fs::path> made_private(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot make {}: {}", display_path(folder), os_error_text(errno)));
    TRY(check_private(folder));
    return folder;
}

// The session's runtime folder: the one XDG_RUNTIME_DIR names, else the one the login manager makes, which a start
// without the session's environment (ssh, cron, sudo -u) finds all the same.
std::optional<fs::path> runtime_folder()
{
    if (const char* named = std::getenv("XDG_RUNTIME_DIR"); named && named[0] == '/' && check_private(named))
        return fs::path(named);
    fs::path made_at_login = fmt::format("/run/user/{}", ::geteuid());
    if (check_private(made_at_login))
        return made_at_login;
    return std::nullopt;
}

// In the home that the user database names, not $HOME: every launcher of the player's finds the same one.
Result<fs::path> home_folder()
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 16384> strings{};
    int error = ::getpwuid_r(::geteuid(), &entry, strings.data(), strings.size(), &found);
    if (!found || !entry.pw_dir || entry.pw_dir[0] != '/')
        return fail(error ? os_error_text(error) : std::string("this user has no home folder"));
    return fs::path(entry.pw_dir) / ".cache/kestrun-launcher";
}

Result<fs::path> made_in_home(const fs::path& folder)
{
    auto cache = folder.parent_path();
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot make {}: {}", display_path(cache), os_error_text(errno)));
    return made_private(folder);
}

} // namespace

Result<fs::path> private_folder()
{
    if (auto runtime = runtime_folder())
        return made_private(*runtime / "kestrun-launcher");
    // Once a launcher has had to go there, every later one does: nobody else can take it away, as they could the
    // folder in /tmp they took first.
    auto in_home = home_folder();
    if (in_home && check_private(*in_home))
        return in_home;
    auto in_tmp = made_private(fmt::format("/tmp/kestrun-launcher-{}", ::geteuid()));
    if (in_tmp)
        return in_tmp;
    auto made = in_home ? made_in_home(*in_home) : in_home;
    if (!made)
        return fail(fmt::format("{}; {}", in_tmp.error(), made.error()));
    return made;
}

} // namespace kestrun
