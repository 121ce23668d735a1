#pragma once

#include "host/glib_ptr.hpp"

#include <optional>

#include <gtk/gtk.h>

namespace kestrun::host {

// Moving the window from the page's title bar. The window manager takes the pointer for the whole move,
// so the move may begin only once the pointer has gone past the drag threshold with the button still
// held: a press released in place stays a click, and the next press reaches the page as a double click.
class MoveDrag {
public:
    MoveDrag(GtkWindow* window, GtkWidget* content);
    MoveDrag(const MoveDrag&) = delete;
    MoveDrag& operator=(const MoveDrag&) = delete;

    // The page has just seen a primary press on its title bar: the window follows the pointer once it moves on.
    void arm();

private:
    struct Press {
        double x = 0, y = 0;
        double x_root = 0, y_root = 0;
    };

    static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer self);

    GtkWindow* m_window;
    std::optional<Press> m_last_press;
    bool m_armed = false;
    SignalConnection m_press_signal;
    SignalConnection m_motion_signal;
    SignalConnection m_release_signal;
};

} // namespace kestrun::host
