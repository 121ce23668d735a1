#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrun {

// A launcher update that was downloaded and verified, waiting for the user to install it.
struct PendingUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::vector<std::uint8_t> package;
};

// The managed slot of the self-update: empty until the update check stores a verified update.
struct LauncherUpdate {
    std::mutex lock;
    std::optional<PendingUpdate> pending;
};

} // namespace kestrun
