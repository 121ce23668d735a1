#pragma once

#include "support/headless.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrun::test {

// Runs kestrun-headless with the input lines and kills it (SIGKILL) as soon as the condition holds, looked at every
// 10 ms: a launcher ended at a moment that the test chooses by what it sees on disk. Fails the test when the
// condition does not hold within the limit or the driver ends first.
void run_headless_killed_when(const std::function<bool()>& condition, const std::vector<json::Json>& input,
                              const Env& env, std::chrono::seconds limit = std::chrono::seconds(60));

// Runs kestrun-headless under `strace -f` with the arguments given (what to trace, what to inject), every thread
// and child followed, until it ends, and gives strace's lines: "<thread id> <call>(<arguments>) = <result>".
std::vector<std::string> run_headless_traced(const std::vector<std::string>& strace_arguments,
                                             const std::vector<json::Json>& input, const Env& env);

} // namespace kestrun::test
