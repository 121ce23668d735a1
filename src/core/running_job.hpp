#pragma once

#include "core/app_state.hpp"
#include "core/child_process.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kestrun {

// The extractor job in the job slot, shared with the job's thread.
struct RunningJob {
    std::string game;
    JobKind kind = JobKind::Extract;
    std::uint64_t id = 0;
    // Set by a cancel; the job's thread reads it once the process has ended.
    std::atomic<bool> cancel = false;
    // The extractor, without its pipes. The job's thread polls it and a cancel kills it, each under
    // this lock; a cancel takes it inside the job-slot lock, never the other way round.
    std::mutex child_lock;
    std::optional<ChildProcess> child;

    JobRef ref() const { return {id, kind, game}; }
};

} // namespace kestrun
