/*
 * Reads and takes the pending launcher update under the slot's lock. The notice copies version and
 * notes; installing removes the update from the slot first and works outside the lock.
 */
#include "updates/launcher_update.hpp"

#include "core/app.hpp"

#include <fmt/format.h>

namespace kestrun::updates {

LauncherUpdate& launcher_update_state(App& app) { return app.launcher_update(); }

std::optional<UpdateReadyPayload> pending_update_notice(LauncherUpdate& slot)
{
    std::lock_guard guard(slot.lock);
    if (!slot.pending)
        return std::nullopt;
    return UpdateReadyPayload{slot.pending->version, slot.pending->notes};
}

json::Json serialize_update_notice(const UpdateReadyPayload& notice)
{
    return {{"version", notice.version}, {"notes", notice.notes ? json::Json(*notice.notes) : json::Json()}};
}

Result<void> install_pending_update(LauncherUpdate& slot)
{
    std::optional<PendingUpdate> taken;
    {
        std::lock_guard guard(slot.lock);
        // Swapping empties the slot at once, so a failed install leaves nothing pending, and a
        // second caller gets the no-update error.
        taken.swap(slot.pending);
    }
    if (!taken)
        return fail("No launcher update is ready.");
    if (auto installed = install_update(taken->update, taken->bytes); !installed)
        return fail(fmt::format("Could not install the update: {}", installed.error()));
    return {};
}

} // namespace kestrun::updates
