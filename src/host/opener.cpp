/*
 * Opens links and paths with GIO's default handler, and shows a file selected through the session
 * bus's FileManager1 service. A local path is first turned into a file URI, and a bad path fails
 * before anything launches. reveal_path asks the file manager to select the item; if that call
 * fails, it opens the parent folder instead.
 */
#include "host/opener.hpp"

#include <filesystem>

#include <gio/gio.h>

namespace kestrun::host {

namespace {

// A file manager that never answers makes reveal_path wait at most five seconds before it falls
// back to the folder.
constexpr int file_manager_timeout_ms = 5000;

Result<std::string> file_uri(const std::string& path)
{
    g_autoptr(GError) error = nullptr;
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri)
        return fail(error->message);
    return std::string(uri);
}

Result<void> show_items(const std::string& uri)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return fail(error->message);
    const char* uris[] = {uri.c_str(), nullptr};
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms, nullptr, &error);
    if (!reply)
        return fail(error->message);
    return {};
}

} // namespace

Result<void> open_uri(const std::string& uri)
{
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return fail(error->message);
    return {};
}

Result<void> open_path(const std::string& path) { return open_uri(TRY(file_uri(path))); }

Result<void> reveal_path(const std::string& path)
{
    auto uri = TRY(file_uri(path));
    // Any failure of the bus call, including a bus with no FileManager1, leads to the fallback:
    // "/home/a/x.iso" opens "/home/a".
    if (show_items(uri))
        return {};
    return open_path(std::filesystem::path(path).parent_path().string());
}

} // namespace kestrun::host
