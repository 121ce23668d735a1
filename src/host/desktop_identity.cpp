#include "host/desktop_identity.hpp"

#include <gtk/gtk.h>

namespace kestrun::host {

bool open_display_as(const std::string& identifier, int* argc, char*** argv)
{
    // GTK would name the program after its file and the class after that name, capitalised. The class is read
    // when the display is opened, and GTK sets it while it reads its options: it goes between the two.
    g_set_prgname(identifier.c_str());
    if (!gtk_parse_args(argc, argv))
        return false;
    gdk_set_program_class(identifier.c_str());
    return gtk_init_check(argc, argv);
}

} // namespace kestrun::host
