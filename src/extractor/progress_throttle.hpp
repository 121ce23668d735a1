#pragma once

#include "extractor/formats.hpp"

#include <chrono>
#include <optional>

namespace kestrun::extractor {

// Lets through the first progress event of a stage, every one that completes its count and at
// least one per 80 ms of a stage; the others would only flood the page.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto interval = std::chrono::milliseconds(80);

    // Whether to forward the event; a forwarded one starts the next interval.
    bool pass(const Progress& progress, Clock::time_point now);

private:
    struct Forwarded {
        Clock::time_point time;
        ProgressStage stage;
    };
    std::optional<Forwarded> m_last;
};

} // namespace kestrun::extractor
