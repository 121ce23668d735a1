/*
 * Tests host::open_uri, host::open_path and host::reveal_path against a desktop the test sets up
 * itself. A global RecordingDesktop writes a desktop entry and a mimeapps.list into a temporary
 * XDG data and config home, making a shell recorder the default handler for folders and https
 * links. The recorder appends each argument it gets as a line to the file "opened", which the
 * tests poll. Revealing is tested both with a fake FileManager1 service on the private session bus
 * and without one, when the folder holding the file is opened instead.
 */
#include "host/opener.hpp"

#include "session_bus.hpp"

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

// Reads the whole file as text; a missing file gives an empty string, which opened() treats as no
// lines yet.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A desktop of the test's own: a "browser and file manager" that writes down what it is asked to open,
// made the default handler through the freedesktop files GIO reads. GIO reads where those files are
// only once per process, so they are in place before anything else runs.
struct RecordingDesktop {
    // Runs in the constructor of a namespace-scope object, so the environment is set before main
    // and before any test calls into GIO.
    RecordingDesktop() : root(fs::temp_directory_path() / ("kestrun-opener-" + std::to_string(getpid())))
    {
        fs::create_directories(root / "data" / "applications");
        fs::create_directories(root / "config");
        // The Exec line runs sh with %u as its $1 and appends it to the opened file; %% is the
        // desktop-entry escape for a literal percent, so printf gets its %s format.
        std::ofstream(root / "data" / "applications" / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\n"
            << "Exec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" >> " << (root / "opened").string() << "' sh %u\n"
            << "MimeType=inode/directory;x-scheme-handler/https;\n";
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\ninode/directory=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n";
        // The third argument 1 overwrites any XDG_DATA_HOME and XDG_CONFIG_HOME the test run was
        // started with.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~RecordingDesktop() { fs::remove_all(root); }

    fs::path root;
};

// Built during static initialisation and removed, files and all, at exit.
const RecordingDesktop desktop;

class OpenerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Copied into the static member so the fixture's static helpers can reach it.
        root = desktop.root;
        ASSERT_FALSE(PrivateSessionBus::address().empty());
    }

    // Each test starts with no record, so opened() counts only that test's own lines; removing a
    // file that is not there is not an error.
    void SetUp() override { fs::remove(root / "opened"); }

    // What the recorder was asked to open, once it has written as many lines.
    static std::vector<std::string> opened(std::size_t expected)
    {
        std::vector<std::string> lines;
        // Gives the recorder up to 10 seconds, rereading the whole file every 20 ms. On timeout it
        // returns the lines seen so far, and the test's comparison then fails.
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
};

TEST_F(OpenerTest, LinksAndFoldersGoToTheDesktopsDefaultHandler)
{
    auto folder = root / "a folder";
    fs::create_directories(folder);
    ASSERT_TRUE(host::open_uri("https://example.org/kestrun?x=1").ok());
    ASSERT_TRUE(host::open_path(folder.string()).ok());
    auto lines = opened(2);
    // The two openings finish in either order, so the lines are sorted before comparing; the
    // folder path, starting with a slash, sorts before the https link.
    std::sort(lines.begin(), lines.end());
    // GIO hands a local folder to the handler as its path.
    EXPECT_EQ(lines, (std::vector<std::string>{folder.string(), "https://example.org/kestrun?x=1"}));
}

TEST_F(OpenerTest, AnUnhandledAddressAnswersGiosOwnError)
{
    // No desktop entry handles this scheme, so the call fails and must carry a non-empty message.
    auto opened = host::open_uri("x-kestrun-nothing:here");
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().empty());
}

TEST_F(OpenerTest, RevealAsksTheFileManagerToSelectTheFile)
{
    auto file = root / "logs" / "extract-nr1-1.log";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "log";
    std::vector<std::string> shown;
    {
        // The fake service exists only inside this block, so it is gone before the checks below.
        FakeService file_manager(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
            [&](const std::string&, GVariant* parameters) -> GVariant* {
                g_autoptr(GVariant) uris = g_variant_get_child_value(parameters, 0);
                g_autofree const char** list = g_variant_get_strv(uris, nullptr);
                // g_variant_get_strv gives a null-terminated array whose strings belong to the
                // variant, so only the array itself is freed.
                for (auto** uri = list; *uri; ++uri)
                    shown.emplace_back(*uri);
                return nullptr;
            });
        ASSERT_TRUE(host::reveal_path(file.string()).ok());
    }
    g_autofree char* file_uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{file_uri});
    // With a file manager answering, nothing goes to the default handler.
    EXPECT_FALSE(fs::exists(root / "opened"));
}

TEST_F(OpenerTest, RevealWithoutAFileManagerOpensTheFilesFolder)
{
    auto file = root / "logs" / "launcher.log";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "log";
    ASSERT_TRUE(host::reveal_path(file.string()).ok());
    // Without the fake service the reveal falls back to opening the parent folder, which the
    // recorder writes down as a path.
    EXPECT_EQ(opened(1), std::vector<std::string>{file.parent_path().string()});
}

} // namespace
} // namespace kestrun::test
