#include "core/leftovers.hpp"

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

namespace kestrun {
namespace {

TEST(Leftovers, WhatThisRunDoesNotHoldIsRemovedWhateverItsPid)
{
    test::TempDir dir;
    auto held = hold_hidden_name(dir.path(), "install");
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {fmt::format(".install-{}-0", test::ended_process()), true},
        {fmt::format(".install-{}-17", ::getpid()), true}, // an ended run that had this pid
        {".install-1-0", true},                            // a pid that runs now proves nothing
        {held.path().filename().string(), false},          // this run's own work
        {".aside-1-0", false},                             // another tag
        {".install-1", false},                             // not one of our names
        {".install-1-x", false},
        {"install-1-0", false},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(dir / c.name / "inner");
        test::write_text(dir / c.name / "inner" / "file", "x");
    }
    test::write_text(dir / ".install-1-3", "a file left half written");

    remove_abandoned(dir.path(), "install");

    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / ".install-1-3"));
}

TEST(Leftovers, ANewNamePassesOverWhatAnEndedRunWithTheSamePidLeft)
{
    test::TempDir dir;
    auto first = hold_hidden_name(dir.path(), "aside").path().filename().string();
    auto counter = std::stoul(first.substr(first.rfind('-') + 1));
    for (auto next = counter + 1; next <= counter + 3; ++next)
        std::filesystem::create_directories(dir / fmt::format(".aside-{}-{}", ::getpid(), next) / "inner");

    auto name = hold_hidden_name(dir.path(), "aside");

    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name.path()))) << name.path();
}

TEST(Leftovers, AFolderTheSettingsNameIsKeptThoughItLooksLikeALeftover)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / ".install-999999-0" / "build");
    std::filesystem::create_directories(dir / ".install-999999-1");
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

    ASSERT_TRUE(remove_tree_at_once(dir / "link", "aside").ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "build" / "deep" / "file")) << "a link goes, not what it names";
    ASSERT_TRUE(remove_tree_at_once(dir / "build", "aside").ok());
    ASSERT_TRUE(remove_tree_at_once(dir / "build", "aside").ok());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace kestrun
