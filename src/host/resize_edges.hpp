#pragma once

#include "host/glib_ptr.hpp"

#include <array>

#include <gtk/gtk.h>

namespace kestrun::host {

// An undecorated window has no frame to be resized by: thin strips along its edges, laid over the
// content, take that part. Pressing one starts the window manager's resize from that edge or corner.
class ResizeEdges {
public:
    ResizeEdges(GtkWindow* window, GtkWidget* content);
    ResizeEdges(const ResizeEdges&) = delete;
    ResizeEdges& operator=(const ResizeEdges&) = delete;

    // The content with the strips laid over it, for the window to hold.
    GtkWidget* widget() const { return m_overlay; }

private:
    enum class Side { top, bottom, left, right };
    struct Strip {
        ResizeEdges* owner = nullptr;
        Side side = Side::top;
        GObjectPtr<GtkWidget> box; // our own reference, so that its handlers can still be disconnected
    };

    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer strip);
    static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer strip);
    static gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer strip);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);

    GdkWindowEdge edge_at(const Strip& strip, double x, double y) const;
    void show_cursor(const char* name);

    GtkWindow* m_window;
    GtkWidget* m_overlay;
    std::array<Strip, 4> m_strips;
    std::array<SignalConnection, 12> m_strip_signals;
    SignalConnection m_state_signal;
};

} // namespace kestrun::host
