#include "host/move_drag.hpp"

namespace kestrun::host {

MoveDrag::MoveDrag(GtkWindow* window, GtkWidget* content) : m_window(window)
{
    gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK);
    m_press_signal = connect_signal(content, "button-press-event", on_press, this);
    m_motion_signal = connect_signal(content, "motion-notify-event", on_motion, this);
    m_release_signal = connect_signal(content, "button-release-event", on_release, this);
}

void MoveDrag::arm() { m_armed = m_last_press.has_value(); }

gboolean MoveDrag::on_press(GtkWidget*, GdkEventButton* event, gpointer self)
{
    // The page asks only after it has seen the press; the move starts from that press's position. A new
    // press ends what an earlier one armed.
    auto& drag = *static_cast<MoveDrag*>(self);
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    drag.m_armed = false;
    if (event->button == GDK_BUTTON_PRIMARY)
        drag.m_last_press = Press{event->x, event->y, event->x_root, event->y_root};
    else
        drag.m_last_press.reset();
    return FALSE;
}

gboolean MoveDrag::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self)
{
    auto& drag = *static_cast<MoveDrag*>(self);
    if (!drag.m_armed || !drag.m_last_press)
        return FALSE;
    const auto& press = *drag.m_last_press;
    if (!(event->state & GDK_BUTTON1_MASK)) {
        drag.m_armed = false;
        return FALSE;
    }
    if (!gtk_drag_check_threshold(widget, static_cast<int>(press.x), static_cast<int>(press.y),
                                  static_cast<int>(event->x), static_cast<int>(event->y)))
        return FALSE;
    drag.m_armed = false;
    // From the press's position, so that the point taken stays under the pointer as the window follows.
    gtk_window_begin_move_drag(drag.m_window, GDK_BUTTON_PRIMARY, static_cast<int>(press.x_root),
                               static_cast<int>(press.y_root), event->time);
    return FALSE;
}

gboolean MoveDrag::on_release(GtkWidget*, GdkEventButton*, gpointer self)
{
    static_cast<MoveDrag*>(self)->m_armed = false;
    return FALSE;
}

} // namespace kestrun::host
