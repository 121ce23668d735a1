#include "host/desktop_identity.hpp"

#include <gtk/gtk.h>

namespace kestrun::host {

void take_desktop_identity(const app::Identity& identity)
{
    // GTK takes the program's name from its command line and capitalises it for the class; neither would match.
    g_set_prgname(identity.identifier.c_str());
    gdk_set_program_class(identity.identifier.c_str());
    g_set_application_name(identity.product_name.c_str());
}

} // namespace kestrun::host
