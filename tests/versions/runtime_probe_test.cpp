#include "support/game_folder.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "versions/runtime_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrun::versions {
namespace {

namespace fs = std::filesystem;
using test::kill_processes_in;
using test::processes_in;
using test::TempDir;
using test::write_text;

constexpr const char* answer = R"({"name":"kestrun","version":"2.0","game":"nr1","data_format":3})";

// A build whose runtime prints the file "output" of its working folder, when called with
// --version-json alone, then runs the given shell lines.
ResolvedBuild make_build(const TempDir& folder, const std::string& output, const std::string& after = "")
{
    write_text(folder / "output", output);
    write_text(folder / "bin/game", "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = --version-json ] && cat output\n" + after);
    fs::permissions(folder / "bin/game", fs::perms::owner_all);
    ResolvedBuild build;
    build.dir = folder.path();
    build.manifest = {1, "kestrun", "1.0", "nr1", "bin/game", "bin/extract", {}, 3};
    build.runtime = folder / "bin/game";
    build.extractor = folder / "bin/extract";
    return build;
}

Result<RuntimeVersion> probe(const std::string& output, const std::string& after = "")
{
    TempDir folder;
    return probe_runtime(make_build(folder, output, after));
}

TEST(RuntimeProbe, TakesTheLastLineThatIsAWholeAnswer)
{
    const std::string older = R"({"name":"kestrun","version":"1.0","game":"nr1","data_format":3})";
    struct Case {
        std::string output;
        std::string after;
        std::string version;
    };
    for (const auto& [output, after, version] : {
             Case{"starting up\n" + std::string(answer) + "\n", "", "2.0"},
             Case{"  " + std::string(answer) + " \t\r\n", "", "2.0"},
             Case{std::string(answer), "", "2.0"},
             Case{std::string(answer) + "\nshutting down\n\n", "", "2.0"},
             Case{older + "\n" + answer + "\n", "", "2.0"},
             Case{std::string(answer) + "\n" + R"({"name":"kestrun"})" + "\n", "", "2.0"},
             Case{older + "\n" + R"({"name":"kestrun","version":"3","game":"nr1","data_format":"3"})", "", "1.0"},
             Case{R"({"name":"kestrun","version":"2.0","game":"nr1","data_format":3,"extra":[1]})", "", "2.0"},
             Case{R"(["kestrun","2.0","nr1",3])", "", "2.0"},
             Case{std::string(answer), "exit 1", "2.0"},
         }) {
        auto found = probe(output, after);
        ASSERT_TRUE(found.ok()) << output << ": " << found.error();
        EXPECT_EQ(found->version, version) << output;
    }
}

TEST(RuntimeProbe, MessagesForAnswersThatDoNotFit)
{
    const std::string good_game = R"({"name":"kestrun","version":"1","game":"nr1","data_format":3})";
    struct Case {
        std::string output;
        std::string message;
    };
    for (const auto& [output, message] : {
             Case{"", "the runtime did not print a --version-json object"},
             Case{"just a log line\n\n", "the runtime did not print a --version-json object"},
             Case{"\xff\xfe" + std::string(answer), "the runtime did not print a --version-json object"},
             Case{R"({"name":"kestrun","version":"1","game":"nr1"})",
                  "the runtime did not print a --version-json object"},
             Case{R"({"name":"Kestrun","version":"1","game":"nr2","data_format":4})",
                  "The runtime reports name \"Kestrun\", expected kestrun"},
             Case{good_game + "\n" + R"({"name":"kestrun","version":"1","game":"nr2","data_format":4})",
                  "The runtime is for nr2, the manifest says nr1"},
             Case{R"({"name":"kestrun","version":"1","game":"nr1","data_format":4})",
                  "The runtime expects data format 4, the manifest says 3"},
         }) {
        auto found = probe(output);
        ASSERT_FALSE(found.ok()) << output;
        EXPECT_EQ(found.error(), message) << output;
    }
}

TEST(RuntimeProbe, ARuntimeThatCannotStart)
{
    TempDir folder;
    auto build = make_build(folder, answer);
    fs::permissions(build.runtime, fs::perms::owner_read | fs::perms::owner_write);
    auto found = probe_runtime(build);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "Could not start " + build.runtime.string() + ": Permission denied");
}

// Both cases wait out the whole deadline; each runs as its own test so they can run side by side.
void expect_time_out(const TempDir& folder, const std::string& after)
{
    auto started = std::chrono::steady_clock::now();
    auto found = probe_runtime(make_build(folder, answer, after));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "The runtime did not answer --version-json within 10 s");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(RuntimeProbe, ARuntimeThatAnswersButKeepsRunningIsKilledAndReaped)
{
    TempDir folder;
    expect_time_out(folder, "exec sleep 60");
    EXPECT_EQ(processes_in(folder.path()), 0);
}

TEST(RuntimeProbe, ATimedOutRuntimeIsKilledWithItsChildren)
{
    TempDir folder;
    expect_time_out(folder, "sleep 60 &\nexec sleep 60");
    EXPECT_EQ(processes_in(folder.path()), 0);
}

// Starts the command in a session of its own, so that the kill of the runtime's group misses it; the
// runtime ends only once it has left, so that the end cannot come first.
std::string leaving_the_group(const std::string& command)
{
    return "setsid sh -c ': > left; exec " + command + "' &\nwhile [ ! -e left ]; do sleep 0.01; done";
}

TEST(RuntimeProbe, ChildrenLeftOnTheOutputDoNotHoldTheAnswer)
{
    struct Case {
        std::string after;
        // A child that left the runtime's group is not the launcher's to end: it only stops being read.
        int left_running;
    };
    for (const auto& [after, left_running] : {Case{"sleep 60 &", 0}, Case{leaving_the_group("sleep 60"), 1}}) {
        TempDir folder;
        auto found = probe_runtime(make_build(folder, answer, after));
        ASSERT_TRUE(found.ok()) << after << ": " << found.error();
        EXPECT_EQ(found->version, "2.0") << after;
        EXPECT_EQ(processes_in(folder.path()), left_running) << after;
        kill_processes_in(folder.path());
    }
}

TEST(RuntimeProbe, ALogOfAnyLengthMayComeBeforeTheAnswer)
{
    const std::string answer_line = R"(echo '{"name":"kestrun","version":"9.9","game":"nr1","data_format":1}')";
    const std::string later_answer = R"(echo '{"name":"kestrun","version":"10.0","game":"nr1","data_format":1}')";
    struct Case {
        std::string name;
        std::string runtime;
        std::string version;
    };
    // 5 MB is over seventy times the part of a line that is kept and a pipe's buffer, and leaves the probe's 10 s to
    // a reader that a sanitizer and a busy machine slow down.
    const Case cases[] = {
        // The last log line may lack its feed: the echo ends it.
        {"300 KB of log lines", "yes 'starting up' | head -c 300000; echo\n" + answer_line, "9.9"},
        {"5 MB of log lines", "yes 'starting up' | head -c 5000000; echo\n" + answer_line, "9.9"},
        // One line of 5 MB: its start is kept and fails to parse, the answer after it is whole.
        {"a log line of 5 MB", "head -c 5000000 /dev/zero | tr '\\0' x; echo\n" + answer_line, "9.9"},
        {"an answer, 5 MB of log, another answer",
         answer_line + "\nyes 'shutting down' | head -c 5000000; echo\n" + later_answer, "10.0"},
        {"an answer, then 5 MB of log", answer_line + "\nyes 'shutting down' | head -c 5000000", "9.9"},
    };
    for (const auto& c : cases) {
        TempDir folder;
        auto build = folder / "build";
        test::make_script_build(build, "exit 0", c.runtime);
        auto run = test::run_headless({test::request(1, "add_dev_version", {{"path", build.string()}})},
                                      {{"KESTRUN_DATA_ROOT", (folder / "root").string()}});
        const auto& added = run.ok(1);
        ASSERT_TRUE(added["problem"].is_null()) << c.name << ": " << added.dump();
        EXPECT_EQ(added["runtime"]["version"], c.version) << c.name;
    }
}

// Far below what an output held whole would take before the grace ends it; far above a sound probe.
constexpr std::size_t probe_headroom_mib = 384;

TEST(RuntimeProbe, AChildThatFloodsTheOutputCostsNoMemory)
{
    if (!test::address_space_limits_work)
        GTEST_SKIP() << "an address-space limit tells nothing under AddressSanitizer";
    for (const auto& after : {std::string("yes &"), leaving_the_group("yes")}) {
        TempDir folder;
        auto build = folder / "build";
        test::make_script_build(build, "exit 0",
                                R"(echo '{"name":"kestrun","version":"9.9","game":"nr1","data_format":1}')"
                                "\n" +
                                    after);
        auto run = test::run_headless_limited(probe_headroom_mib,
                                              {test::request(1, "add_dev_version", {{"path", build.string()}})},
                                              {{"KESTRUN_DATA_ROOT", (folder / "root").string()}});
        kill_processes_in(build);
        const auto& added = run.ok(1);
        EXPECT_TRUE(added["problem"].is_null()) << after << ": " << added.dump();
        EXPECT_EQ(added["runtime"]["version"], "9.9") << after;
    }
}

} // namespace
} // namespace kestrun::versions
