/*
 * Checks the hidden working names of the form .tag-pid-counter in a folder. hold_hidden_name
 * reserves one name for this run. remove_abandoned deletes each entry of the tag that this run
 * does not hold, whatever its pid. remove_tree_at_once removes a tree, or just a link. The tests
 * also check that paths the caller keeps survive, that unlistable folders answer with the system's
 * reason, and, as root, that an uninstall reports permission errors as the player sees them.
 */
#include "core/leftovers.hpp"

#include "support/headless.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kestrun {
namespace {

TEST(Leftovers, WhatThisRunDoesNotHoldIsRemovedWhateverItsPid)
{
    test::TempDir dir;
    // Held for the whole test, so its name is the one entry of the tag that must survive.
    auto held = hold_hidden_name(dir.path(), "install");
    ASSERT_TRUE(held);
    struct Case {
        std::string name;
        bool removed;
    };
    // Only names with a leading dot, the install tag, a pid and a numeric counter qualify; another
    // tag, a missing or non-numeric counter, or no dot are left alone.
    const Case cases[] = {
        {fmt::format(".install-{}-0", test::ended_process()), true},
        {fmt::format(".install-{}-17", ::getpid()), true}, // an ended run that had this pid
        {".install-1-0", true},                            // a pid that runs now proves nothing
        {held->path().filename().string(), false},         // this run's own work
        {".aside-1-0", false},                             // another tag
        {".install-1", false},                             // not one of our names
        {".install-1-x", false},
        {"install-1-0", false},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(dir / c.name / "inner");
        test::write_text(dir / c.name / "inner" / "file", "x");
    }
    // A plain file with a matching name is removed as well as folders.
    test::write_text(dir / ".install-1-3", "a file left half written");

    remove_abandoned(dir.path(), "install");

    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / ".install-1-3"));
}

TEST(Leftovers, ANewNamePassesOverWhatAnEndedRunWithTheSamePidLeft)
{
    test::TempDir dir;
    // The counter is the last dash-separated part of the held name; the next three counters under
    // this pid are then taken by folders.
    auto first = hold_hidden_name(dir.path(), "aside")->path().filename().string();
    auto counter = std::stoul(first.substr(first.rfind('-') + 1));
    for (auto next = counter + 1; next <= counter + 3; ++next)
        std::filesystem::create_directories(dir / fmt::format(".aside-{}-{}", ::getpid(), next) / "inner");

    // The second name must step past all three taken counters to one that does not exist, not even
    // as a dangling link.
    auto name = hold_hidden_name(dir.path(), "aside");

    ASSERT_TRUE(name) << name.error();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name->path()))) << name->path();
}

TEST(Leftovers, AFolderTheSettingsNameIsKeptThoughItLooksLikeALeftover)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / ".install-999999-0" / "build");
    std::filesystem::create_directories(dir / ".install-999999-1");
    // The kept path lies inside a leftover folder, so that folder is spared too, while the sibling
    // leftover goes.
    const std::filesystem::path kept[] = {dir / ".install-999999-0" / "build"};

    remove_abandoned(dir.path(), "install", kept);

    EXPECT_TRUE(std::filesystem::exists(dir / ".install-999999-0" / "build"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".install-999999-1"));
}

TEST(Leftovers, ATreeRemovedAtOnceLeavesNothingBesideItAndAMissingOneIsFine)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "build" / "deep");
    test::write_text(dir / "build" / "deep" / "file", "x");
    std::filesystem::create_symlink(dir / "build", dir / "link");

    // Removing through a link removes only the link.
    ASSERT_TRUE(remove_tree_at_once(dir / "link", "aside").ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "build" / "deep" / "file")) << "a link goes, not what it names";
    ASSERT_TRUE(remove_tree_at_once(dir / "build", "aside").ok());
    // A second removal of a path already gone still succeeds.
    ASSERT_TRUE(remove_tree_at_once(dir / "build", "aside").ok());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A folder that cannot be looked into is no folder full of taken names: the first name tried answers why.
TEST(Leftovers, ANameInAFolderThatCannotBeLookedIntoAnswersWhy)
{
    test::TempDir dir;
    test::write_text(dir / "file", "");
    // A link named loop that points at loop, so resolving it never ends.
    std::filesystem::create_symlink("loop", dir / "loop");
    struct Case {
        std::string folder;
        std::string error;
    };
    // The expected texts are the system's own messages for ENOTDIR and ELOOP.
    const Case cases[] = {{"file", "Not a directory"}, {"loop", "Too many levels of symbolic links"}};
    for (const auto& c : cases) {
        auto name = hold_hidden_name(dir / c.folder, "aside");
        ASSERT_FALSE(name) << c.folder;
        EXPECT_EQ(name.error(), c.error);
        // A path inside such a folder gets the same reason from remove_tree_at_once as from
        // hold_hidden_name.
        auto removed = remove_tree_at_once(dir / c.folder / "data", "aside");
        ASSERT_FALSE(removed) << c.folder;
        EXPECT_EQ(removed.error(), c.error);
    }
}

// Hands the tree to the user and group, as a launcher of theirs would have made it.
void give_tree(const std::filesystem::path& root, const char* user, const char* group)
{
    // lchown changes links themselves rather than what they point to.
    auto uid = ::getpwnam(user)->pw_uid;
    auto gid = ::getgrnam(group)->gr_gid;
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

// A game folder or a builds folder that the player can read but not search (left by a run as root, or a strict
// umask): the uninstall answers at once, as a player who is not root sees it.
TEST(Leftovers, AnUninstallInAFolderThePlayerCannotSearchAnswersWhy)
{
    // Only root can hand files to nobody and run the launcher as that user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user takes root";
    struct Case {
        std::string closed;
        json::Json request;
        std::string refused;
    };
    const Case cases[] = {
        {"games/nr1", test::request(1, "uninstall_game", {{"game", "nr1"}}), "games/nr1/data.staging"},
        {"versions/development",
         test::request(1, "uninstall_version", {{"vref", {{"source", "development"}, {"id", "nr1-0.1.0-mock"}}}}),
         "versions/development/nr1-0.1.0-mock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        test::TempDir root;
        test::write_text(root / "games/nr1/data/extract-info.json", "{}");
        test::write_text(root / "games/nr1/data.staging/file", "");
        test::write_text(root / "versions/development/nr1-0.1.0-mock/kestrun-manifest.json", "{}");
        std::filesystem::create_directories(root / "home");
        give_tree(root.path(), "nobody", "nogroup");
        // 0644 drops the search bit, so the player can list names in the folder but reach nothing
        // inside it.
        std::filesystem::permissions(root / c.closed, static_cast<std::filesystem::perms>(0644));
        test::Env env{{"KESTRUN_DATA_ROOT", root.path().string()},
                      {"HOME", (root / "home").string()},
                      {"XDG_DATA_HOME", (root / "home/xdg").string()}};

        // Runs the launcher headless as nobody, with the data root and home inside the temp tree,
        // one request and up to sixty seconds.
        auto run = test::run_headless_under(test::as_nobody(), {c.request}, env, std::chrono::seconds(60));

        // The error answer to request 1 must name the first path that could not be removed, with
        // the system's reason.
        EXPECT_EQ(run.err(1), "Could not remove " + (root / c.refused).string() + ": Permission denied");
    }
}

} // namespace
} // namespace kestrun
