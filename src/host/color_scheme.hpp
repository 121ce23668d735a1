#pragma once

#include "host/glib_ptr.hpp"

#include <gio/gio.h>

namespace kestrun::host {

// Follows the desktop's light or dark preference from the settings portal, so that the page's
// prefers-color-scheme and the dialogs match the desktop. Without a session bus nothing changes.
class ColorScheme {
public:
    ColorScheme();
    ~ColorScheme();
    ColorScheme(const ColorScheme&) = delete;
    ColorScheme& operator=(const ColorScheme&) = delete;

private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_read(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self);

    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
};

} // namespace kestrun::host
