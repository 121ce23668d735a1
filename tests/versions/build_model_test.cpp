/*
 * Checks the version model against real folders: the rule for version ids, how a version reference
 * becomes a folder, forgetting an active choice, the manifest checks and their exact messages,
 * loading and resolving one build, scanning the version folders into an ordered list, and which
 * games count as playable or supported. The helpers write a manifest text and a build folder into
 * a TempDir. Each test then calls the public functions on that layout and compares the result, or
 * its error string, in full.
 */
#include "support/temp_dir.hpp"
#include "versions/build_list.hpp"
#include "versions/build_refs.hpp"

#include <gtest/gtest.h>

namespace kestrun::versions {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// The JSON is built by joining strings, so schema goes in unquoted and "2" or "-1" becomes a JSON
// number. The other fields stay fixed: version "1.0", extractor "bin/extract", no supported discs
// and data_format 3.
std::string manifest_text(std::string game = "nr1", std::string runtime = "bin/game", std::string schema = "1",
                          std::string name = "kestrun")
{
    return R"({"schema":)" + schema + R"(,"name":")" + name + R"(","version":"1.0","game":")" + game +
           R"(","runtime":")" + runtime + R"(","extractor":"bin/extract","supported_discs":[],"data_format":3})";
}

// The empty files match the manifest's runtime and extractor only while manifest_text keeps its
// default paths. Passing with_files as false leaves both missing.
void make_build(const fs::path& folder, const std::string& manifest, bool with_files = true)
{
    write_text(folder / "kestrun-manifest.json", manifest);
    if (with_files) {
        write_text(folder / "bin/game", "");
        write_text(folder / "bin/extract", "");
    }
}

TEST(BuildRefs, VersionIdRule)
{
    // Empty ids are refused, as are ids with a leading dot or a ":", "\\" or "/". Inner dots are
    // allowed. 100 characters pass and 101 fail.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"a.b", true},
        {"nr1-1.2.0", true},
        {".cache", false},
        {".", false},
        {"nr1:1", false},
        {"nr1\\1", false},
        {"a/b", false},
        {std::string(100, 'x'), true},
        {std::string(101, 'x'), false},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(is_valid_version_id(id), valid) << id;
    // 34 repeats of a three-byte sequence make 102 bytes, which must fail just like the
    // 101-character id above.
    std::string wide;
    for (int i = 0; i < 34; ++i)
        wide += "\xE2\x82\xAC";
    EXPECT_FALSE(is_valid_version_id(wide));
}

TEST(BuildRefs, VersionDirComparesUserFoldersByComponent)
{
    // Only this one folder is in the development list. Each case below either matches it or names
    // a plain id.
    std::vector<DevVersionEntry> dev = {{"/home/a/build"}};
    // Trailing slashes, doubled slashes and "." still match by component, and the ref's own text
    // comes back unchanged. "x/.." is not collapsed, so that case misses the list. Official refs
    // must pass the id rule. A plain development id maps under /data/versions/development.
    const std::pair<VersionRef, std::string> cases[] = {
        {{VersionSource::Development, "/home/a/build/"}, "/home/a/build/"},
        {{VersionSource::Development, "/home/a//build"}, "/home/a//build"},
        {{VersionSource::Development, "/home/a/./build"}, "/home/a/./build"},
        {{VersionSource::Development, "/home/a/x/../build"}, "this development build is no longer in the list"},
        {{VersionSource::Official, "/home/a/build"}, "invalid version id \"/home/a/build\""},
        {{VersionSource::Official, ""}, "invalid version id \"\""},
        {{VersionSource::Development, "nr1-1.2.0"}, "/data/versions/development/nr1-1.2.0"},
    };
    for (const auto& [ref, expected] : cases) {
        auto dir = version_dir("/data", dev, ref);
        // Either the path or the error text is printed, so one expected column covers both
        // outcomes.
        EXPECT_EQ(dir ? dir->string() : dir.error(), expected) << ref.id;
    }
}

TEST(BuildRefs, ForgettingComparesIdsAsText)
{
    Settings settings;
    settings.active_versions["nr1"] = {VersionSource::Development, "/home/a/build"};
    settings.active_versions["nr2"] = {VersionSource::Official, "nr2-1"};
    // Ids are compared as text, so the trailing slash matches nothing and both entries stay.
    forget_active_version(settings, {VersionSource::Development, "/home/a/build/"});
    EXPECT_EQ(settings.active_versions.size(), 2u);
    forget_active_version(settings, {VersionSource::Official, "nr2-1"});
    EXPECT_EQ(settings.active_versions.count("nr2"), 0u);
}

TEST(Manifest, MessagesOfTheChecks)
{
    TempDir root;
    struct Case {
        std::string manifest;
        std::string problem;
    };
    // Each case overwrites the same file. Parser errors keep the parser's own wording with line
    // and column. The name check is case-sensitive. A game of a space and a multi-byte sequence is
    // reported as empty. Runtimes with ".." or an absolute path are refused. A manifest whose
    // whole content is the byte 0xff gets the same message as a missing file.
    const Case cases[] = {
        {manifest_text("nr1", "bin/game", "2"),
         "kestrun-manifest.json uses schema 2; this launcher understands schema 1. Update the launcher."},
        {manifest_text("nr1", "bin/game", "-1"),
         "kestrun-manifest.json is not valid: invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {manifest_text("nr1", "bin/game", "1", "Kestrun"), "kestrun-manifest.json is for \"Kestrun\", not kestrun"},
        {manifest_text(" \xE3\x80\x80"), "kestrun-manifest.json: \"game\" is empty"},
        {manifest_text("nr1", "bin/../game"),
         "kestrun-manifest.json: \"runtime\" must be a relative path inside the version folder (got \"bin/../game\")"},
        {manifest_text("nr1", "/opt/game"),
         "kestrun-manifest.json: \"runtime\" must be a relative path inside the version folder (got \"/opt/game\")"},
        {R"({"schema":1,"name":"kestrun","version":"1","game":"nr1","runtime":"a","extractor":"b","data_format":1})",
         "kestrun-manifest.json is not valid: missing field `supported_discs` at line 1 column 102"},
        {"\xff", "No kestrun-manifest.json in " + root.path().string()},
    };
    for (const auto& c : cases) {
        write_text(root / "kestrun-manifest.json", c.manifest);
        auto manifest = read_manifest(root.path());
        // "(read)" stands in for success, so an unexpected pass shows up as a readable mismatch.
        EXPECT_EQ(manifest ? "(read)" : manifest.error(), c.problem) << c.manifest;
    }
}

TEST(Manifest, BuildCheckFindsTheExecutablesAndTheChosenGame)
{
    TempDir root;
    auto folder = root / "versions/official/nr1-1.0";
    make_build(folder, manifest_text("nr1", "./bin/game"), false);
    write_text(folder / "bin/extract", "");
    // A folder sits where the runtime should be. It does not count as the runtime, and the message
    // joins the path as the manifest wrote it, "./" included.
    fs::create_directories(folder / "bin/game");
    auto build = load_build({VersionSource::Official, "nr1-1.0"}, folder);
    EXPECT_EQ(build.error(), "Game runtime not found at " + (folder / "./bin/game").string());

    Settings settings;
    EXPECT_EQ(resolve_chosen_build(root.path(), settings, "nr1").error(),
              "No version is chosen for this game. Pick one above the Play button.");
    // The folder must go before make_build can write a file of the same name.
    fs::remove(folder / "bin/game");
    make_build(folder, manifest_text(" nr1 "));
    settings.active_versions["nr1"] = {VersionSource::Official, "nr1-1.0"};
    // The manifest's game " nr1 " is compared untrimmed, so the message shows its spaces.
    EXPECT_EQ(resolve_chosen_build(root.path(), settings, "nr1").error(), "The chosen version is for  nr1 , not nr1.");
}

TEST(BuildList, OrderFiltersAndProblems)
{
    TempDir root;
    auto official = root / "versions/official";
    // Expected outcome: 1.9.0 is listed before 1.10.0, so versions are not ordered as text. The
    // ".install-" staging name, the 101-character id, the folder without a manifest and the plain
    // file are all left out.
    make_build(official / "nr1-1.9.0", manifest_text());
    make_build(official / "nr1-1.10.0", manifest_text("nr1", "bin/missing"));
    make_build(official / "nr2-0.1.0", manifest_text("nr3", "bin/game", "2"));
    make_build(official / ".install-4711-1", manifest_text());
    make_build(official / std::string(101, 'x'), manifest_text());
    fs::create_directories(official / "no-manifest");
    write_text(official / "plain-file", "");
    make_build(root / "versions/development/nr1-dev", manifest_text("nr3"), false);
    Settings settings;
    // Both duplicate entries are listed. Folders that no longer exist still appear, each with a
    // problem.
    settings.dev_versions = {{"/gone/build"}, {"/gone/build"}};
    // The choice stored under "nr2" names nr1-1.9.0, and it is that build that comes out active.
    settings.active_versions["nr2"] = {VersionSource::Official, "nr1-1.9.0"};

    auto builds = scan_versions(root.path(), settings);
    std::vector<std::string> ids;
    for (const auto& b : builds)
        ids.push_back(b.ref.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"nr2-0.1.0", "nr1-1.9.0", "nr1-1.10.0", "nr1-dev", "/gone/build",
                                             "/gone/build"}));
    // With schema 2 no manifest is kept, and only the problem says why.
    EXPECT_FALSE(builds[0].manifest);
    EXPECT_EQ(*builds[0].problem,
              "kestrun-manifest.json uses schema 2; this launcher understands schema 1. Update the launcher.");
    EXPECT_TRUE(builds[1].active);
    EXPECT_FALSE(builds[1].problem);
    // A missing runtime keeps the manifest parsed but still sets the problem.
    EXPECT_EQ(*builds[2].problem, "Game runtime not found at " + (official / "nr1-1.10.0/bin/missing").string());
    EXPECT_TRUE(builds[2].manifest);
    EXPECT_EQ(*builds[4].problem, "No kestrun-manifest.json in /gone/build");
    // Builds from the development list are not managed, unlike those under the data root.
    EXPECT_FALSE(builds[4].managed);
    // Shows the serialized shape of one entry: the ref, the path and the whole manifest, with
    // runtime and problem as null.
    EXPECT_EQ(write_version_info(builds[1]).value(),
              R"({"ref":{"source":"official","id":"nr1-1.9.0"},"path":")" + (official / "nr1-1.9.0").string() +
                  R"(","manifest":{"schema":1,"name":"kestrun","version":"1.0","game":"nr1","runtime":"bin/game",)"
                  R"("extractor":"bin/extract","supported_discs":[],"data_format":3},"runtime":null,"problem":null,)"
                  R"("active":true,"managed":true})");

    // nr3 counts through the development build even though its executables are missing.
    EXPECT_EQ(playable_games(root.path(), settings), (std::vector<std::string>{"nr1", "nr2", "nr3"}));
}

TEST(BuildList, SupportedGames)
{
    TempDir root;
    // The state is built before the development folder below exists. The last check passing shows
    // that support is read from disk at each call.
    AppState state(root.path(), root.path(), Settings{});
    // Unknown ids, known but unsupported games and supported ones get different outcomes.
    EXPECT_EQ(check_game_supported(state, "nr5").error(), "Unknown game \"nr5\"");
    EXPECT_EQ(check_game_supported(state, "nr3").error(), "This game is not supported yet.");
    EXPECT_TRUE(check_game_supported(state, "nr2").ok());
    make_build(root / "versions/development/x", manifest_text("nr3"));
    EXPECT_TRUE(check_game_supported(state, "nr3").ok());
}

} // namespace
} // namespace kestrun::versions
