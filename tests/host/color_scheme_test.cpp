/*
 * Checks that host::ColorScheme drives GTK's prefer-dark-theme setting from a fake settings portal
 * on a private session bus. It reads the value once when created, then follows SettingChanged
 * signals. The fake answers Read with 1. The test then sends signals and expects 1 to turn the
 * dark variant on, 2 to turn it off, and signals for other keys or namespaces to change nothing.
 */
#include "host/color_scheme.hpp"

#include "session_bus.hpp"
#include "webkit_page.hpp"

namespace kestrun::test {
namespace {

constexpr const char* portal_xml =
    "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal></interface></node>";

bool prefers_dark()
{
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

void announce(FakeService& portal, const char* name_space, const char* key, guint32 value)
{
    portal.emit_signal("org.freedesktop.portal.Settings", "SettingChanged",
                       g_variant_new("(ssv)", name_space, key, g_variant_new_uint32(value)));
}

TEST(ColorScheme, FollowsThePortalFromTheStartAndOnEveryChange)
{
    ASSERT_FALSE(PrivateSessionBus::address().empty());
    // Starts from light, so the first wait can pass only through the portal's answer.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    std::string asked;
    FakeService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", portal_xml,
                       [&](const std::string&, GVariant* parameters) {
                           const char* name_space = nullptr;
                           const char* key = nullptr;
                           g_variant_get(parameters, "(&s&s)", &name_space, &key);
                           // Kept so the test can check which namespace and key the scheme read.
                           asked = std::string(name_space) + " " + key;
                           // Portals wrap the value in a variant inside the variant reply.
                           return g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(1)));
                       });
    host::ColorScheme scheme;
    EXPECT_TRUE(spin_until([] { return prefers_dark(); }));
    EXPECT_EQ(asked, "org.freedesktop.appearance color-scheme");

    announce(portal, "org.freedesktop.appearance", "color-scheme", 2);
    EXPECT_TRUE(spin_until([] { return !prefers_dark(); }));
    announce(portal, "org.freedesktop.appearance", "accent-color", 1);
    announce(portal, "org.gnome.desktop.interface", "color-scheme", 1);
    // Neither signal above names the appearance namespace's color-scheme key, so after this wait
    // the setting must still be light.
    spin_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(prefers_dark());
    announce(portal, "org.freedesktop.appearance", "color-scheme", 1);
    EXPECT_TRUE(spin_until([] { return prefers_dark(); }));
}

} // namespace
} // namespace kestrun::test
