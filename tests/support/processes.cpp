#include "support/processes.hpp"

namespace kestrun::test {

namespace fs = std::filesystem;

int processes_in(const fs::path& folder)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        auto cwd = fs::read_symlink(entry.path() / "cwd", error);
        count += !error && cwd == folder;
    }
    return count;
}

} // namespace kestrun::test
