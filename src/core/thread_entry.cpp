#include "core/thread_entry.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <array>
#include <exception>

namespace kestrun {

namespace {

// Into a buffer of its own: when memory has run out, a line that needed some would never be written.
void tell_failure(std::string_view what, std::string_view description) noexcept
{
    std::array<char, 512> line;
    auto end = fmt::format_to_n(line.data(), line.size() - 1, "[kestrun-launcher] {}: {}", what, description).out;
    *end++ = '\n';
    // One write call, so that lines from several threads never interleave.
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, line.data(), static_cast<std::size_t>(end - line.data()));
}

} // namespace

bool run_guarded(std::string_view what, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& failure) {
        tell_failure(what, failure.what());
    } catch (...) {
        tell_failure(what, "unknown failure");
    }
    return false;
}

} // namespace kestrun
