#include "core/diagnostics.hpp"

#include <unistd.h>

#include <string>

namespace kestrun {

void startup_notice(std::string_view text)
{
    // One write call, so that lines from several threads never interleave.
    std::string line = "[kestrun-launcher] ";
    line.append(text);
    line.push_back('\n');
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace kestrun
