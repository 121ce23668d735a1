#include "extractor/job_writers.hpp"

#include "core/file_holders.hpp"
#include "core/files.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <thread>

namespace kestrun::extractor {

namespace {

bool locked(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

} // namespace

Result<UniqueFd> take_writers_lock(const fs::path& games_dir)
{
    using namespace std::chrono_literals;
    auto file = games_dir / ".job-writers.lock";
    std::error_code ignored;
    fs::create_directories(games_dir, ignored);
    auto lock = open_for_writing(file, O_CREAT | O_NOFOLLOW);
    if (!lock)
        return fail(fmt::format("Could not open {}: {}", display_path(file), lock.error()));
    if (locked(lock->get()))
        return std::move(lock).value();
    // A killed process lets go of its files within moments; one that does not is not ours to wait for.
    if (!kill_other_holders(lock->get()).empty()) {
        auto deadline = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            if (locked(lock->get()))
                return std::move(lock).value();
        }
    }
    return fail("Programs that an earlier extractor started are still running and could not be stopped.");
}

} // namespace kestrun::extractor
