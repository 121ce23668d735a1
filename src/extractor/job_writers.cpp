#include "extractor/job_writers.hpp"

#include "core/file_holders.hpp"
#include "core/files.hpp"
#include "core/lock_file.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace kestrun::extractor {

namespace {

// Whether the lock is ours now; a lock that cannot be taken for another reason than that one is held counts as
// ours, as nothing it could tell is known.
bool taken(int fd)
{
    auto tried = try_lock(fd);
    return !tried || *tried == LockTry::Taken;
}

} // namespace

Result<UniqueFd> take_writers_lock(const fs::path& games_dir, JobKind kind)
{
    using namespace std::chrono_literals;
    auto file = games_dir / ".job-writers.lock";
    // One level only: a data folder that is away is not made anew here; the lock cannot be opened then.
    std::error_code ignored;
    fs::create_directory(games_dir, ignored);
    auto lock = open_lock_file(file);
    if (!lock && kind != JobKind::Extract)
        return UniqueFd();
    if (!lock)
        return fail(fmt::format("Could not open {}: {}", display_path(file), lock.error()));
    if (taken(lock->get()))
        return std::move(lock).value();
    // A killed process lets go of its files within moments; one that does not is not ours to wait for.
    if (!kill_lock_holders(lock->get()).empty()) {
        auto deadline = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            if (taken(lock->get()))
                return std::move(lock).value();
        }
    }
    return fail("Programs that an earlier extractor started are still running and could not be stopped.");
}

} // namespace kestrun::extractor
