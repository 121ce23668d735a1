#pragma once

#include "core/app_state.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrun {

// The extractor job in the job slot.
struct RunningJob {
    std::string game;
    JobKind kind;
    std::uint64_t id;
    std::atomic<bool> cancelled = false;

    JobRef ref() const { return {id, kind, game}; }
};

} // namespace kestrun
