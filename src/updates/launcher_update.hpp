#pragma once

#include "core/json_write.hpp"
#include "updates/updater.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrun {

class App;

namespace updates {

// A launcher update that was downloaded and verified, waiting for the user to install it.
struct PendingUpdate {
    Update update;
    std::string version;
    std::optional<std::string> notes;
    std::vector<std::uint8_t> bytes;
};

// What the page is told of a pending update.
struct UpdateReadyPayload {
    std::string version;
    std::optional<std::string> notes;
};

// The managed slot of the self-update: empty until the update check stores a verified update. Its lock
// is never held together with another one, nor across network work or the install.
struct LauncherUpdate {
    std::mutex lock;
    std::optional<PendingUpdate> pending;
};

LauncherUpdate& launcher_update_state(App& app);

// Copies of the pending update's version and notes; the slot is left as it is.
std::optional<UpdateReadyPayload> pending_update_notice(LauncherUpdate& slot);

json::Json serialize_update_notice(const UpdateReadyPayload& notice);

// Takes the pending update out of the slot (which stays empty from then on) and installs it.
Result<void> install_pending_update(LauncherUpdate& slot);

} // namespace updates
} // namespace kestrun
