#pragma once

#include "host/app_context.hpp"
#include "host/glib_ptr.hpp"
#include "host/move_drag.hpp"
#include "host/resize_edges.hpp"

#include <functional>

#include <gtk/gtk.h>

namespace kestrun::host {

// The window `main`: undecorated, its title bar drawn by the page, which moves and maximises it through
// the window operations below. Main thread only.
class Window {
public:
    Window(const WindowConfig& config, const WindowIcon& icon, GtkWidget* content, std::function<void()> on_closed);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    GtkWindow* gtk_window() const { return m_window.get(); }

    void minimize();
    void restore();
    void focus();
    void toggle_maximize();
    void close();
    // Moves the window with the pointer once it moves on from the press that the page has just seen on
    // its title bar.
    void start_drag();

private:
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    Rgba m_background;
    std::function<void()> m_on_closed;
    GObjectPtr<GtkWindow> m_window;
    ResizeEdges m_edges;
    MoveDrag m_drag;
    SignalConnection m_draw_signal;
    SignalConnection m_destroy_signal;
};

} // namespace kestrun::host
