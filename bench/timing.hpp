#pragma once

// Helpers of the benchmarks that set the launcher against a command-line tool doing the same work.

#include "core/child_process.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kestrun::bench {

inline double seconds_of(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the tool to its end; a tool that cannot be run ends the benchmark.
inline void run_tool(const std::string& program, std::vector<std::string> arguments)
{
    ChildSpec spec;
    spec.program = program;
    spec.arguments = std::move(arguments);
    auto child = ChildProcess::spawn(spec);
    if (!child || !child->wait())
        std::abort();
}

} // namespace kestrun::bench
