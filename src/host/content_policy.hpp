#pragma once

#include <span>
#include <string>

namespace kestrun::host {

// The Content-Security-Policy header of every HTML response: the launcher's fixed policy, extended with
// a script-src that admits the page's own script files by their hashes.
std::string page_content_policy(std::span<const std::string> script_sources);

} // namespace kestrun::host
