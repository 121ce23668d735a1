/*
 * Lays input-only strips over the four borders of the window's content, so that the window can be
 * resized from its edges. The strips share one GtkOverlay with the content. Each strip picks a
 * side or corner edge from the pointer position and shows the matching cursor on the toplevel's
 * GdkWindow while the pointer is over it. A primary press on a strip hands that edge to the window
 * manager as a resize drag. The strips are hidden while the window is maximised or fullscreen.
 */
#include "host/resize_edges.hpp"

namespace kestrun::host {

namespace {

// Thickness of each strip in pixels, measured across its border.
constexpr int strip_width = 5;
// How far from a corner along an edge the pointer still takes the corner.
constexpr int corner_reach = 16;

const char* cursor_name(GdkWindowEdge edge)
{
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
        return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
        return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
        return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
        return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
        return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
        return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
        return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
        return "se-resize";
    }
    // Not reached for the eight edges above; it keeps the function returning a name.
    return "default";
}

} // namespace

ResizeEdges::ResizeEdges(GtkWindow* window, GtkWidget* content) : m_window(window), m_overlay(gtk_overlay_new())
{
    gtk_container_add(GTK_CONTAINER(m_overlay), content);
    // The order of the sides fixes each strip's index. Strip i owns the slots 3*i (motion), 3*i+1
    // (press) and 3*i+2 (leave) of m_strip_signals.
    constexpr std::array sides{Side::top, Side::bottom, Side::left, Side::right};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        auto* box = gtk_event_box_new();
        // Input only: the page shows through, and the strip takes the pointer before the page does.
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
        gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
        bool across = sides[i] == Side::top || sides[i] == Side::bottom;
        // Top and bottom strips span the full width and are strip_width tall; left and right
        // strips span the full height and are strip_width wide, so the corners overlap.
        gtk_widget_set_size_request(box, across ? -1 : strip_width, across ? strip_width : -1);
        gtk_widget_set_halign(box,
                              across ? GTK_ALIGN_FILL : (sides[i] == Side::left ? GTK_ALIGN_START : GTK_ALIGN_END));
        gtk_widget_set_valign(box, across ? (sides[i] == Side::top ? GTK_ALIGN_START : GTK_ALIGN_END) : GTK_ALIGN_FILL);
        gtk_widget_add_events(box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
        gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), box);
        // The handlers get the address of m_strips[i], not of this object. add_ref keeps the box
        // alive beside the overlay's own reference.
        m_strips[i] = {this, sides[i], add_ref(box)};
        m_strip_signals[3 * i] = connect_signal(box, "motion-notify-event", on_motion, &m_strips[i]);
        m_strip_signals[3 * i + 1] = connect_signal(box, "button-press-event", on_press, &m_strips[i]);
        m_strip_signals[3 * i + 2] = connect_signal(box, "leave-notify-event", on_leave, &m_strips[i]);
    }
    m_state_signal = connect_signal(window, "window-state-event", on_window_state, this);
}

// x and y are relative to the strip, and each strip starts at the overlay's edge, so they can be
// compared with the overlay's size directly. On the right strip of a window 600 high, y = 590 is
// past 600 - 16 and gives south-east, and y = 300 gives east.
GdkWindowEdge ResizeEdges::edge_at(const Strip& strip, double x, double y) const
{
    int width = gtk_widget_get_allocated_width(m_overlay);
    int height = gtk_widget_get_allocated_height(m_overlay);
    bool near_start = (strip.side == Side::top || strip.side == Side::bottom) ? x < corner_reach : y < corner_reach;
    bool near_end =
        (strip.side == Side::top || strip.side == Side::bottom) ? x > width - corner_reach : y > height - corner_reach;
    switch (strip.side) {
    case Side::top:
        return near_start ? GDK_WINDOW_EDGE_NORTH_WEST : near_end ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
    case Side::bottom:
        return near_start ? GDK_WINDOW_EDGE_SOUTH_WEST : near_end ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
    case Side::left:
        return near_start ? GDK_WINDOW_EDGE_NORTH_WEST : near_end ? GDK_WINDOW_EDGE_SOUTH_WEST : GDK_WINDOW_EDGE_WEST;
    case Side::right:
        return near_start ? GDK_WINDOW_EDGE_NORTH_EAST : near_end ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_EAST;
    }
    // Not reached for the four sides; it keeps the function total.
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

void ResizeEdges::show_cursor(const char* name)
{
    // Before the window is realised it has no GdkWindow, and the cursor is left unchanged.
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!gdk_window)
        return;
    // A null name, or a name the cursor theme lacks, gives a null cursor, so the window takes its
    // parent's cursor. The owning pointer drops its reference once the cursor is set.
    auto cursor =
        GObjectPtr<GdkCursor>(name ? gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), name) : nullptr);
    gdk_window_set_cursor(gdk_window, cursor.get());
}

gboolean ResizeEdges::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    auto& strip = *static_cast<Strip*>(data);
    strip.owner->show_cursor(cursor_name(strip.owner->edge_at(strip, event->x, event->y)));
    return FALSE;
}

gboolean ResizeEdges::on_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto& strip = *static_cast<Strip*>(data);
    // Double and triple clicks arrive with other event types and, like other buttons, are not
    // handled here.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    gtk_window_begin_resize_drag(strip.owner->m_window, strip.owner->edge_at(strip, event->x, event->y),
                                 static_cast<int>(event->button), static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root), event->time);
    // TRUE stops the press from propagating once the window manager has the drag.
    return TRUE;
}

gboolean ResizeEdges::on_leave(GtkWidget*, GdkEventCrossing*, gpointer data)
{
    // Leaving a strip takes the resize cursor away.
    static_cast<Strip*>(data)->owner->show_cursor(nullptr);
    return FALSE;
}

gboolean ResizeEdges::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    // A maximised window has no edge to drag; the page gets its outermost pixels back.
    bool framed = !(event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
    // This runs on every state change, so un-maximising shows the strips again.
    for (auto& strip : static_cast<ResizeEdges*>(self)->m_strips)
        gtk_widget_set_visible(strip.box.get(), framed);
    return FALSE;
}

} // namespace kestrun::host
