#pragma once

// A real WebKit view under an X server of the test's own, for the host's window-side tests.

#include "host/glib_ptr.hpp"
#include "host/main_thread.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace kestrun::test {

// Starts Xvfb for this test process when no display is given, and GTK on it.
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            start_xvfb();
        // Settings stay in memory: dconf would write to the user's settings, and ends the process with
        // SIGTERM when a test's private session bus goes away.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        host::adopt_main_thread();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display " << std::getenv("DISPLAY");
    }

    void TearDown() override
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

private:
    // A display number of this process's own: servers that pick free numbers themselves race each other
    // when many test processes start at once.
    void start_xvfb()
    {
        auto display = ":" + std::to_string(1000 + getpid() % 30000);
        m_server = fork();
        if (m_server == 0) {
            // The server ends with the test process, even one that crashed before its tear-down.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Nothing of the test's output stays open in the server, should it outlive the test.
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        setenv("DISPLAY", display.c_str(), 1);
        auto socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int waited = 0; waited < 100 && access(socket.c_str(), F_OK) != 0; ++waited)
            g_usleep(50'000);
    }

    pid_t m_server = -1;
};

inline const auto* const display_environment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Runs the main loop until the condition holds or the time is up.
template <typename Condition>
bool spin_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    return condition();
}

// A view in an offscreen window showing one page under the given address. The page reports back by
// setting its title.
class WebKitPage {
public:
    WebKitPage() : m_window(gtk_offscreen_window_new())
    {
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
        auto on_load_changed = +[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            if (event == WEBKIT_LOAD_FINISHED)
                static_cast<WebKitPage*>(self)->m_finished = true;
        };
        m_load_signal = host::connect_signal(m_view, "load-changed", on_load_changed, this);
    }
    ~WebKitPage()
    {
        m_load_signal = {};
        gtk_widget_destroy(m_window);
    }

    WebKitWebView* view() const { return m_view; }

    void load(const std::string& body, const std::string& base_uri)
    {
        // Each page starts with a title of its own, so that a title left from the page before, which the
        // view may still report for a moment, is never taken for this page's answer.
        m_start_title = "loading " + std::to_string(++m_loads);
        auto html = "<!doctype html><html><head><title>" + m_start_title + "</title></head><body><script>" + body +
                    "</script></body></html>";
        m_finished = false;
        webkit_web_view_load_html(m_view, html.c_str(), base_uri.c_str());
        ASSERT_TRUE(spin_until([&] { return m_finished; })) << base_uri;
    }

    std::string title() const
    {
        const char* title = webkit_web_view_get_title(m_view);
        return title ? title : "";
    }

    // Waits for the page to set a title of its own after it has loaded.
    std::string wait_for_answer()
    {
        spin_until([&] { return m_finished && title().rfind("loading ", 0) != 0 && !title().empty(); });
        return title();
    }

    // The page's title while no answer came.
    const std::string& start_title() const { return m_start_title; }

private:
    GtkWidget* m_window;
    WebKitWebView* m_view;
    bool m_finished = false;
    int m_loads = 0;
    std::string m_start_title;
    host::SignalConnection m_load_signal;
};

} // namespace kestrun::test
