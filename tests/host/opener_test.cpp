#include "host/opener.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A desktop of the test's own: a "browser and file manager" that writes down what it is asked to open,
// made the default handler through the freedesktop files GIO reads. GIO reads where those files are
// only once per process, so they are in place before anything else runs.
struct RecordingDesktop {
    RecordingDesktop() : root(fs::temp_directory_path() / ("kestrun-opener-" + std::to_string(getpid())))
    {
        fs::create_directories(root / "data" / "applications");
        fs::create_directories(root / "config");
        std::ofstream(root / "data" / "applications" / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\n"
            << "Exec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" >> " << (root / "opened").string() << "' sh %u\n"
            << "MimeType=inode/directory;x-scheme-handler/https;\n";
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\ninode/directory=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~RecordingDesktop() { fs::remove_all(root); }

    fs::path root;
};

const RecordingDesktop desktop;

// ... and a private session bus, on which a test may play the file manager.
class OpenerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = desktop.root;
        start_bus();
    }

    static void TearDownTestSuite()
    {
        kill(bus_daemon, SIGTERM);
        waitpid(bus_daemon, nullptr, 0);
    }

    static void start_bus()
    {
        std::ofstream(root / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        bus_daemon = fork();
        if (bus_daemon == 0) {
            dup2(fds[1], STDOUT_FILENO);
            auto config = "--config-file=" + (root / "bus.conf").string();
            execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--print-address=1", "--nofork",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char line[512] = {};
        ASSERT_GT(read(fds[0], line, sizeof line - 1), 0);
        address = std::string(line, strcspn(line, "\n"));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    void SetUp() override { fs::remove(root / "opened"); }

    // What the recorder was asked to open, once it has written as many lines.
    static std::vector<std::string> opened(std::size_t expected)
    {
        std::vector<std::string> lines;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            lines.clear();
            std::istringstream text(read_all(root / "opened"));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            if (lines.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }

    static inline fs::path root;
    static inline std::string address;
    static inline pid_t bus_daemon = -1;
};

// org.freedesktop.FileManager1 on the private bus, answered on a thread of its own.
class FileManager {
public:
    explicit FileManager(const std::string& address) : m_thread([this, address] { serve(address); })
    {
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FileManager()
    {
        m_stop = true;
        m_thread.join();
    }

    std::vector<std::string> shown()
    {
        std::lock_guard guard(m_lock);
        return m_shown;
    }

private:
    void serve(const std::string& address)
    {
        auto* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        auto* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        auto* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                g_autofree const char** uris = nullptr;
                const char* startup_id = nullptr;
                g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
                auto* manager = static_cast<FileManager*>(self);
                std::lock_guard guard(manager->m_lock);
                for (auto** uri = uris; *uri; ++uri)
                    manager->m_shown.emplace_back(*uri);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        auto id = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        m_ready = true;
        while (!m_stop)
            if (!g_main_context_iteration(context, FALSE))
                g_usleep(1000);
        g_dbus_connection_unregister_object(bus, id);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(info);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::mutex m_lock;
    std::vector<std::string> m_shown;
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

TEST_F(OpenerTest, LinksAndFoldersGoToTheDesktopsDefaultHandler)
{
    auto folder = root / "a folder";
    fs::create_directories(folder);
    ASSERT_TRUE(host::open_uri("https://example.org/kestrun?x=1").ok());
    ASSERT_TRUE(host::open_path(folder.string()).ok());
    auto lines = opened(2);
    std::sort(lines.begin(), lines.end());
    // GIO hands a local folder to the handler as its path.
    EXPECT_EQ(lines, (std::vector<std::string>{folder.string(), "https://example.org/kestrun?x=1"}));
}

TEST_F(OpenerTest, AnUnhandledAddressAnswersGiosOwnError)
{
    auto opened = host::open_uri("x-kestrun-nothing:here");
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().empty());
}

TEST_F(OpenerTest, RevealAsksTheFileManagerToSelectTheFile)
{
    auto file = root / "logs" / "extract-nr1-1.log";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "log";
    FileManager manager(address);
    ASSERT_TRUE(host::reveal_path(file.string()).ok());
    g_autofree char* file_uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_EQ(manager.shown(), std::vector<std::string>{file_uri});
    EXPECT_FALSE(fs::exists(root / "opened"));
}

TEST_F(OpenerTest, RevealWithoutAFileManagerOpensTheFilesFolder)
{
    auto file = root / "logs" / "launcher.log";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "log";
    ASSERT_TRUE(host::reveal_path(file.string()).ok());
    EXPECT_EQ(opened(1), std::vector<std::string>{file.parent_path().string()});
}

} // namespace
} // namespace kestrun::test
