#include "core/private_folder.hpp"

#include "core/files.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
        return fail(os_error_text(errno));
    TRY(check_private(folder));
    return folder;
}

} // namespace

Result<fs::path> private_folder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && check_private(runtime))
        return made_private(fs::path(runtime) / "kestrun-launcher");
    return made_private(fmt::format("/tmp/kestrun-launcher-{}", ::geteuid()));
}

} // namespace kestrun
