/*
 * Runs work under a catch-all and reports any escaping exception as one line on standard error,
 * written straight to the descriptor with writev.
 */
#include "core/thread_entry.hpp"

#include <unistd.h>

#include <array>
#include <sys/uio.h>

namespace kestrun {

const char* const unknown_exception_text = "an exception of unknown type";

namespace {

// Allocates nothing, as memory may be what ran out; one write, so lines from several threads never
// interleave.
void write_failure_line(std::string_view what, const char* description) noexcept
{
    constexpr std::string_view prefix = "[kestrun-launcher] ";
    constexpr std::string_view separator = ": ";
    // iovec takes a non-const pointer, though writev only reads the pieces.
    auto piece = [](std::string_view text) { return iovec{const_cast<char*>(text.data()), text.size()}; };
    std::array pieces{piece(prefix), piece(what), piece(separator), piece(description), piece("\n")};
    // A failed or short write is neither retried nor reported.
    [[maybe_unused]] auto ignored = ::writev(STDERR_FILENO, pieces.data(), static_cast<int>(pieces.size()));
}

} // namespace

bool run_guarded(std::string_view what, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& failure) {
        write_failure_line(what, failure.what());
    } catch (...) {
        write_failure_line(what, unknown_exception_text);
    }
    return false;
}

} // namespace kestrun
