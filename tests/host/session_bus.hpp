#pragma once

// A private D-Bus session bus for the host's desktop-service tests, and services played on it.

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrun::test {

// One bus per test process, made the session bus before the code under test first asks for it (GIO
// keeps the first session bus it finds for the life of the process).
class PrivateSessionBus {
public:
    static const std::string& address()
    {
        static PrivateSessionBus bus;
        return bus.m_address;
    }

private:
    PrivateSessionBus()
    {
        auto config = std::filesystem::temp_directory_path() / ("kestrun-bus-" + std::to_string(getpid()) + ".conf");
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            << "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
            << "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_daemon = fork();
        if (m_daemon == 0) {
            dup2(fds[1], STDOUT_FILENO);
            auto option = "--config-file=" + config.string();
            execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--print-address=1", "--nofork",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char line[512] = {};
        if (read(fds[0], line, sizeof line - 1) > 0)
            m_address = std::string(line, strcspn(line, "\n"));
        close(fds[0]);
        std::filesystem::remove(config);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        // GIO ends the process when its session bus goes away; this one goes away when the tests end.
        g_autoptr(GDBusConnection) session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (session)
            g_dbus_connection_set_exit_on_close(session, FALSE);
    }
    ~PrivateSessionBus()
    {
        kill(m_daemon, SIGTERM);
        waitpid(m_daemon, nullptr, 0);
    }

    pid_t m_daemon = -1;
    std::string m_address;
};

// One object of a desktop service under its well-known name on the private bus, answered on a thread
// of its own, so that the code under test may call it synchronously from the main thread.
class FakeService {
public:
    using Method = std::function<GVariant*(const std::string& method, GVariant* parameters)>;

    FakeService(std::string name, std::string path, std::string introspection, Method method)
        : m_name(std::move(name)), m_path(std::move(path)), m_introspection(std::move(introspection)),
          m_method(std::move(method)), m_thread([this] { serve(); })
    {
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeService()
    {
        m_stop = true;
        m_thread.join();
    }

    void emit_signal(const char* interface, const char* signal, GVariant* parameters)
    {
        g_dbus_connection_emit_signal(m_bus, nullptr, m_path.c_str(), interface, signal, parameters, nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        g_dbus_method_invocation_return_value(invocation,
                                              static_cast<FakeService*>(self)->m_method(method, parameters));
    }

    void serve()
    {
        auto* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_bus =
            g_dbus_connection_new_for_address_sync(PrivateSessionBus::address().c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        auto* info = g_dbus_node_info_new_for_xml(m_introspection.c_str(), nullptr);
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        auto id = g_dbus_connection_register_object(m_bus, m_path.c_str(), info->interfaces[0], &vtable, this, nullptr,
                                                    nullptr);
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", m_name.c_str(), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        m_ready = true;
        while (!m_stop) {
            if (!g_main_context_iteration(context, FALSE))
                g_usleep(1000);
        }
        g_dbus_connection_unregister_object(m_bus, id);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
        g_dbus_node_info_unref(info);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::string m_name;
    std::string m_path;
    std::string m_introspection;
    Method m_method;
    GDBusConnection* m_bus = nullptr;
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace kestrun::test
