#include "core/leftovers.hpp"

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

namespace kestrun {
namespace {

TEST(Leftovers, OnlyWhatAnEndedProcessLeftIsRemoved)
{
    test::TempDir dir;
    auto dead = test::ended_process();
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {fmt::format(".install-{}-0", dead), true},
        {fmt::format(".install-{}-17", dead), true},
        {fmt::format(".install-{}-0", ::getpid()), false}, // still at work
        {".install-1-0", false},                           // a process that runs, though not ours
        {fmt::format(".aside-{}-0", dead), false},         // another tag
        {fmt::format(".install-{}", dead), false},         // not one of our names
        {fmt::format(".install-{}-x", dead), false},
        {fmt::format("install-{}-0", dead), false},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(dir / c.name / "inner");
        test::write_text(dir / c.name / "inner" / "file", "x");
    }
    test::write_text(dir / fmt::format(".install-{}-3", dead), "a file left half written");

    remove_abandoned(dir.path(), "install");

    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / fmt::format(".install-{}-3", dead)));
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
