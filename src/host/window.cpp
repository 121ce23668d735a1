/*
 * Builds one top-level GTK window around a given content widget and carries out the window
 * operations on it. The constructor applies the config's title, role, default and minimum size,
 * decoration and icon. It puts the content in through the resize edges, paints the background
 * colour and shows the window. Closing the window by any route ends in on_destroy, which drops the
 * draw handler and calls on_closed. The destructor clears the destroy connection first, then
 * destroys the widget itself.
 */
#include "host/window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace kestrun::host {

namespace {

// A window manager that guards against focus stealing (openbox does) gives the focus only for a request that
// carries a real time of the X server; the time GTK puts in by itself tells it nothing.
void present_now(GtkWindow* window)
{
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // The server time is only asked for when the widget already has a GDK window on X11; otherwise
    // GDK_CURRENT_TIME is sent as it was.
    if (auto* shown = gtk_widget_get_window(GTK_WIDGET(window)); shown && GDK_IS_X11_WINDOW(shown))
        time = gdk_x11_get_server_time(shown);
#endif
    gtk_window_present_with_time(window, time);
}

GObjectPtr<GdkPixbuf> icon_pixbuf(const WindowIcon& icon)
{
    // The pixbuf points at icon.rgba with no copy and no destroy callback, 8-bit RGBA rows of size
    // * 4 bytes (a 64 px icon gives a 256-byte rowstride).
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size,
                                                          icon.size, icon.size * 4, nullptr, nullptr));
}

} // namespace

Window::Window(const WindowConfig& config, const WindowIcon& icon, GtkWidget* content, std::function<void()> on_closed)
    : m_background(config.background), m_on_closed(std::move(on_closed)),
      m_window(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)))), m_edges(m_window.get(), content),
      m_drag(m_window.get(), content)
{
    auto* window = m_window.get();
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_role(window, config.label.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // Only the minimum size is given as a hint; the base geometry widget is left null.
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_icon(window, icon_pixbuf(icon).get());
    // Painted under the webview, so that the window is the page's colour before the page has drawn.
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    // on_draw returns FALSE, so the children still draw over the fill.
    m_draw_signal = connect_signal(window, "draw", on_draw, this);
    m_destroy_signal = connect_signal(window, "destroy", on_destroy, this);
    gtk_container_add(GTK_CONTAINER(window), m_edges.widget());
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
}

Window::~Window()
{
    // Cleared before the widget is destroyed, so that tearing down from here does not call
    // on_closed.
    m_destroy_signal = {};
    gtk_widget_destroy(GTK_WIDGET(m_window.get()));
}

void Window::minimize() { gtk_window_iconify(m_window.get()); }

void Window::restore()
{
    gtk_window_deiconify(m_window.get());
    // Deiconifying alone may leave the window without focus under a window manager that guards
    // focus; present_now adds the server time.
    present_now(m_window.get());
}

void Window::focus() { present_now(m_window.get()); }

void Window::toggle_maximize()
{
    if (gtk_window_is_maximized(m_window.get()))
        gtk_window_unmaximize(m_window.get());
    else
        gtk_window_maximize(m_window.get());
}

void Window::close() { gtk_window_close(m_window.get()); }

void Window::start_drag() { m_drag.arm(); }

gboolean Window::on_draw(GtkWidget*, cairo_t* cr, gpointer self)
{
    const auto& colour = static_cast<Window*>(self)->m_background;
    // Channels 0–255 are scaled to cairo's 0–1; 128 becomes about 0.502.
    cairo_set_source_rgba(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0);
    cairo_paint(cr);
    return FALSE;
}

void Window::on_destroy(GtkWidget*, gpointer self)
{
    auto* window = static_cast<Window*>(self);
    // The window is going away, so no later draw may reach this object.
    window->m_draw_signal = {};
    window->m_on_closed();
}

} // namespace kestrun::host
