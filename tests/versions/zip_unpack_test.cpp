/*
 * Tests for unpack_zip_safely. Each test builds an archive with ZipBuilder inside a TempDir, and
 * some then damage its bytes on purpose. The test unpacks it and checks three things: the returned
 * error text, the tree left in the destination, and the file modes and link targets. The Unpack
 * fixture keeps the archive at sandbox/build.zip and the destination at sandbox/out, and empties
 * the destination before each run. The table-driven tests make one fresh sandbox per case, so that
 * a refused case leaves only build.zip and out behind.
 */
#include "versions/zip_unpack.hpp"

#include "core/unique_fd.hpp"
#include "support/file_modes.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <functional>
#include <future>
#include <map>
#include <set>

namespace kestrun::versions {
namespace {

using test::current_umask;
using test::permissions_of;
using test::read_text;
using test::TempDir;
using test::ZipBuilder;

// Every path below the folder, relative to it, links not followed.
std::set<std::string> tree(const fs::path& folder)
{
    std::set<std::string> names;
    // recursive_directory_iterator does not follow directory links by default, so a link appears
    // as one name and nothing behind it is listed; an empty folder gives an empty set.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

// An archive in a sandbox, unpacked into sandbox/out: a test sees both what was written and anything that
// landed outside the destination.
class Unpack : public ::testing::Test {
protected:
    fs::path archive() const { return m_sandbox / "build.zip"; }
    fs::path out() const { return m_sandbox / "out"; }

    // fill adds entries; the builder must be closed before unpacking so the archive is complete on
    // disk.
    Result<void> unpack(const std::function<void(ZipBuilder&)>& fill)
    {
        ZipBuilder zip(archive());
        fill(zip);
        zip.close();
        return unpack_existing();
    }

    Result<void> unpack_existing()
    {
        // Clearing and recreating the destination lets one test unpack several archives in turn
        // without leftovers from the last run.
        fs::remove_all(out());
        fs::create_directory(out());
        auto result = unpack_zip_safely(archive(), out());
        // The sandbox holds build.zip, out and everything under out, so a clean run counts exactly
        // 2 more names; with bin and bin/run written, that is 4 against 2 + 2.
        EXPECT_EQ(tree(m_sandbox.path()).size(), 2 + tree(out()).size()) << "something landed outside";
        return result;
    }

    TempDir m_sandbox;
};

TEST_F(Unpack, LeavesOutMacosMetadataAnywhereInTheName)
{
    ASSERT_TRUE(unpack([](ZipBuilder& zip) {
        zip.file("bin/run", "real")
            .directory("__MACOSX/")
            .file("__MACOSX/bin/._run", "meta")
            .file("bin/._run", "meta")
            .file("._", "meta")
            .file(".DS_Store", "meta")
            .file("bin/.DS_Store/inside", "meta")
            .file(".DS_Store_old", "kept")
            .file("a._b", "kept");
    }));
    // Metadata is dropped only where a whole path part is "__MACOSX", starts with "._" or equals
    // ".DS_Store"; look-alikes such as ".DS_Store_old" and "a._b" are kept, and bin appears
    // because bin/run needs it.
    EXPECT_EQ(tree(out()), (std::set<std::string>{"bin", "bin/run", ".DS_Store_old", "a._b"}));
}

TEST_F(Unpack, RefusesNamesThatLandOutside)
{
    // "a/./../.." climbs to a, stays, returns to the destination, then goes one level above it, so
    // it is refused like the plain cases.
    for (std::string name : {"../evil", "/etc/x", "a/../../evil", "a/./../.."}) {
        TempDir sandbox;
        fs::create_directory(sandbox / "out");
        ZipBuilder zip(sandbox / "build.zip");
        zip.file(name, "x");
        zip.close();
        auto result = unpack_zip_safely(sandbox / "build.zip", sandbox / "out");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "The zip contains an unsafe path \"" + name + "\"");
        // A refused name must leave the destination empty, not just fail.
        EXPECT_EQ(tree(sandbox.path()), (std::set<std::string>{"build.zip", "out"})) << name;
    }
}

TEST_F(Unpack, WritesANameThatClimbsAndComesBackInside)
{
    // "a/../b" leaves "a" and comes back, so it resolves to "b" inside the destination and is
    // written there.
    ASSERT_TRUE(unpack([](ZipBuilder& zip) { zip.file("a/../b", "b"); }));
    EXPECT_EQ(read_text(out() / "b"), "b");
}

TEST_F(Unpack, RestoresStoredModes)
{
    // fresh is the mode a file gets when no usable mode is stored, for example 0666 with a 022
    // umask gives 0644.
    auto fresh = 0666 & ~current_umask();
    ASSERT_TRUE(unpack([](ZipBuilder& zip) {
        zip.file("exec", "", 0100755)
            .file("setuid", "", 0104755)
            .file("dos", "")
            .attributes(ZIP_OPSYS_DOS, 0x20)
            .file("dos-read-only", "")
            .attributes(ZIP_OPSYS_DOS, 0x21)
            .file("bare", "")
            .attributes(ZIP_OPSYS_UNIX, 0)
            .file("other-system", "")
            .attributes(ZIP_OPSYS_VFAT, 0100700 << 16)
            .file("typed-as-folder", "", 040750)
            .directory("private/", 040700);
    }));
    EXPECT_EQ(permissions_of(out() / "exec"), 0755u);
    // The setuid bit in 0104755 is dropped and only 0755 is kept.
    EXPECT_EQ(permissions_of(out() / "setuid"), 0755u);
    EXPECT_EQ(permissions_of(out() / "dos"), 0664u);
    // The read-only DOS entry ends as 0444, while the other DOS entry gets a fixed 0664 that does
    // not depend on the umask.
    EXPECT_EQ(permissions_of(out() / "dos-read-only"), 0444u);
    EXPECT_EQ(permissions_of(out() / "bare"), fresh);
    // Unix bits placed in the attributes of a non-Unix system are ignored, as are Unix attributes
    // of zero.
    EXPECT_EQ(permissions_of(out() / "other-system"), fresh);
    // A file entry whose stored mode claims a directory is still written as a regular file,
    // keeping only its permission bits.
    EXPECT_TRUE(fs::is_regular_file(out() / "typed-as-folder"));
    EXPECT_EQ(permissions_of(out() / "typed-as-folder"), 0750u);
    // Stored modes are not applied to directories; "private" gets the umask default despite
    // 040700.
    EXPECT_EQ(permissions_of(out() / "private"), 0777 & ~current_umask());
}

TEST_F(Unpack, MakesLinksOnlyWhenTheyPointInside)
{
    struct Case {
        std::string name, target;
        bool made;
    };
    // Each target is resolved from the folder of the link's name: "a/b/run" -> "../../x" reaches
    // out/x, while "a/../b/run" sits in b, so "../../x" goes above out.
    const Case cases[] = {
        {"bin/run", "../lib/run", true},
        {"a/b/run", "../../x", true},
        {"here", ".", true},
        {"up", "../x", false},
        {"abs", "/usr/bin/true", false},
        {"dip", "a/../../x", false},
        {"a/../b/run", "../../x", false},
        // Inside on paper, but "c" could be a link of the archive that leads anywhere.
        {"a/b/run", "../c/../x", false},
    };
    for (const auto& c : cases) {
        TempDir sandbox;
        fs::create_directory(sandbox / "out");
        ZipBuilder zip(sandbox / "build.zip");
        zip.link(c.name, c.target);
        zip.close();
        auto result = unpack_zip_safely(sandbox / "build.zip", sandbox / "out");
        if (c.made) {
            ASSERT_TRUE(result) << c.name << ": " << result.error();
            // The link is created with its target text exactly as stored, not normalized.
            EXPECT_EQ(fs::read_symlink(sandbox / "out" / c.name), c.target);
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), "The zip contains a link that points outside it: " + c.name + " -> " + c.target);
        }
    }
}

TEST_F(Unpack, NeverWritesThroughALinkOfTheArchive)
{
    // Each link points inside, yet the second one, read through the first, would reach above the destination.
    auto result =
        unpack([](ZipBuilder& zip) { zip.link("d/up", "..").link("d/up/up2", "../..").file("d/up/up2/evil", "x"); });
    ASSERT_FALSE(result);
    // Making the folder d/up for the next entry fails because d/up is already a link, and the
    // unpacker does not follow it.
    EXPECT_EQ(result.error(), "Could not create " + (out() / "d/up").string() + ": Not a directory");

    result = unpack([](ZipBuilder& zip) { zip.link("same", "other").file("./same", "x"); });
    ASSERT_FALSE(result);
    // Writing over "same" refuses to follow the link, so its target "other" is never created.
    EXPECT_EQ(result.error(), "Could not write " + (out() / "./same").string() + ": Too many levels of symbolic links");
    EXPECT_FALSE(fs::exists(out() / "other"));
}

TEST_F(Unpack, RefusesALinkTargetThatTheSystemWouldCutShort)
{
    // Read up to its NUL this target is "..", which the check of the whole text would not see.
    auto result = unpack([](ZipBuilder& zip) { zip.link("d,up", std::string("..\0\0\0004", 6)); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Damaged zip file: the link's target holds a NUL byte");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(out() / "d,up")));
}

// Archives whose entries meet at one name, or whose entries cannot all be opened. libzip refuses to write a name
// twice, so a second entry is added under a name of the same length and renamed in the file afterwards.
TEST_F(Unpack, HandlesEntriesThatMeetAtOneNameAndEntriesThatCannotBeOpened)
{
    struct Case {
        std::string what;
        std::function<void(ZipBuilder&)> fill;
        std::function<void(const fs::path&)> damage;
        std::string error; // empty: the unpacking succeeds
        std::map<std::string, std::string> files;
    };
    // patch_file swaps bytes of equal length inside the written archive, so the renamed entry
    // keeps every offset valid.
    auto rename = [](std::string from, std::string to) {
        return [=](const fs::path& zip) { test::patch_file(zip, from, to); };
    };
    auto five_files = [](ZipBuilder& zip) {
        for (auto name : {"one", "two", "three", "four", "five"})
            zip.file(name, std::string("content of ") + name);
    };
    const Case cases[] = {
        {"a name listed twice",
         [](ZipBuilder& zip) { zip.file("twice", "first, longer").file("twicf", "second"); },
         rename("twicf", "twice"),
         "",
         {{"twice", "second"}}},
        {"a name and its alias",
         [](ZipBuilder& zip) { zip.file("twice", "first, longer").file("./twice", "second"); },
         {},
         "",
         {{"twice", "second"}}},
        {"a file, then a link of its name",
         [](ZipBuilder& zip) { zip.file("bin/run", "x").link("bin/ruo", "other"); },
         rename("bin/ruo", "bin/run"),
         "Could not create link bin/run: File exists",
         {{"bin/run", "x"}}},
        {"a file, then a link of its alias",
         [](ZipBuilder& zip) { zip.file("bin/run", "x").link("bin/./run", "other"); },
         {},
         "Could not create link bin/./run: File exists",
         {{"bin/run", "x"}}},
        {"a damaged local header in the third of five entries",
         five_files,
         [](const fs::path& zip) { test::damage_local_header(zip, "three"); },
         "Damaged zip file: Zip archive inconsistent",
         {{"one", "content of one"}, {"two", "content of two"}}},
    };
    for (const auto& c : cases) {
        ZipBuilder zip(archive());
        c.fill(zip);
        zip.close();
        if (c.damage)
            c.damage(archive());
        auto result = unpack_existing();
        if (c.error.empty())
            EXPECT_TRUE(result) << c.what << ": " << result.error();
        else
            EXPECT_EQ(result ? "" : result.error(), c.error) << c.what;
        std::set<std::string> expected_tree;
        for (const auto& [name, content] : c.files) {
            EXPECT_EQ(read_text(out() / name), content) << c.what;
            // Every parent of a listed file is expected too: "bin/run" adds "bin/run" and "bin".
            for (fs::path path = name; !path.empty(); path = path.parent_path())
                expected_tree.insert(path.string());
        }
        EXPECT_EQ(tree(out()), expected_tree) << c.what;
    }
}

TEST_F(Unpack, StopsAtACrcMismatchAndKeepsNothingOfThatEntry)
{
    ZipBuilder zip(archive());
    for (auto name : {"one", "two", "three", "four", "five"})
        zip.file(name, std::string("content of ") + name);
    zip.close();
    // The search for the literal text finds the content stored in the archive; changing it without
    // its CRC makes only "three" fail to check.
    test::patch_file(archive(), "content of three", "CONTENT OF three");

    auto result = unpack_existing();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not unpack three: CRC error");
    // "three" is removed after its CRC fails, and the entries after it are not reached.
    EXPECT_EQ(tree(out()), (std::set<std::string>{"one", "two"}));
}

TEST_F(Unpack, ReportsALinkWhoseTargetFailsItsCrc)
{
    ZipBuilder zip(archive());
    zip.link("bin/run", "../lib/run");
    zip.close();
    test::patch_file(archive(), "../lib/run", "../lib/RUN");
    auto result = unpack_existing();
    ASSERT_FALSE(result);
    // A link target that fails its CRC is reported as a damaged zip, with a different prefix from
    // a file's CRC error.
    EXPECT_EQ(result.error(), "Damaged zip file: CRC error");
}

TEST_F(Unpack, RefusesEncryptedAndOddlyCompressedEntries)
{
    auto result = unpack([](ZipBuilder& zip) { zip.file("secret", "x").encrypt("password"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Damaged zip file: No password provided");

    // The skip only covers the bzip2 half; the encryption check has already run.
    if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1))
        GTEST_SKIP() << "this libzip writes no bzip2";
    result = unpack([](ZipBuilder& zip) { zip.file("packed", std::string(1000, 'x')).compress(ZIP_CM_BZIP2); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Damaged zip file: Compression method not supported");
}

TEST_F(Unpack, RefusesFilesThatAreNoZipArchive)
{
    auto missing = unpack_zip_safely(m_sandbox / "missing.zip", m_sandbox.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Could not open " + (m_sandbox / "missing.zip").string() + ": No such file or directory");

    ZipBuilder zip(archive());
    zip.file("bin/run", std::string(5000, 'r'));
    zip.close();
    auto whole = read_text(archive());
    // Cutting the archive in half drops its end records, so it is no longer recognized as an
    // archive.
    test::write_text(archive(), whole.substr(0, whole.size() / 2));
    auto truncated = unpack_existing();
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), archive().string() + " is not a readable zip file: Not a zip archive");

    // libzip would take an empty file for an archive without entries.
    test::write_text(archive(), "");
    auto empty = unpack_existing();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), archive().string() + " is not a readable zip file: Not a zip archive");
}

// Whatever stands at an entry's name is never written through: a named pipe there would hold the unpacking
// in its open for good.
TEST_F(Unpack, ReplacesANamedPipeAtAnEntrysName)
{
    ZipBuilder zip(archive());
    zip.file("bin/run", "run");
    zip.close();
    auto pipe = out() / "bin/run";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    // Writing opens the entry's path; opening a FIFO for writing blocks until a reader appears, so
    // the unpacking runs on its own thread under a time limit.
    auto unpacked = std::async(std::launch::async, [&] { return unpack_zip_safely(archive(), out()); });
    if (unpacked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the unpacking waits on the named pipe";
        // A reader lets the waiting open through, so that the test can end.
        UniqueFd reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        (void)unpacked.get();
        return;
    }
    auto result = unpacked.get();
    ASSERT_TRUE(result) << result.error();
    // The pipe must have been replaced by a regular file holding the entry's content.
    EXPECT_TRUE(fs::is_regular_file(pipe));
    EXPECT_EQ(read_text(pipe), "run");
}

// The archive is read ahead in windows of a megabyte: entries that cross from one window into the next, a central
// directory that does, and entries that go back and forth between folders must all come out whole.
TEST_F(Unpack, WritesArchivesLargerThanItsReadWindow)
{
    std::string big_stored, big_deflated;
    // The loop stops once the text passes 3 MiB + 77 bytes, so this entry spans more than three
    // windows and does not end on a window boundary.
    for (std::uint32_t i = 0; big_stored.size() < (3u << 20) + 77; ++i)
        big_stored += std::to_string(i * 2654435761u);
    // The repeating "0,1,…,999," text deflates well, giving a compressed entry of over 2 MiB of
    // output.
    for (std::uint32_t i = 0; big_deflated.size() < (2u << 20) + 5; ++i)
        big_deflated += std::to_string(i % 1000) + ",";
    constexpr int small_files = 3000;
    // Consecutive indices fall into different d and e folders, so entries keep switching folders,
    // and 3000 of them make a central directory large enough to cross windows.
    auto small_name = [](int i) { return fmt::format("d{}/e{}/f{}", i % 97, i % 7, i); };
    ASSERT_TRUE(unpack([&](ZipBuilder& zip) {
        zip.file("big-stored", big_stored).file("big-deflated", big_deflated).compress(ZIP_CM_DEFLATE);
        for (int i = 0; i < small_files; ++i)
            zip.file(small_name(i), std::to_string(i));
        // "last" is 70000 bytes taken from the stored text, written after the many small entries.
        zip.file("last", big_stored.substr(0, 70000));
    }));
    EXPECT_EQ(read_text(out() / "big-stored"), big_stored);
    EXPECT_EQ(read_text(out() / "big-deflated"), big_deflated);
    EXPECT_EQ(read_text(out() / "last"), big_stored.substr(0, 70000));
    for (int i = 0; i < small_files; ++i)
        ASSERT_EQ(read_text(out() / small_name(i)), std::to_string(i)) << small_name(i);
}

TEST_F(Unpack, AcceptsAnArchiveWithoutEntries)
{
    // A lone 22-byte end-of-central-directory record with all counts zero forms a valid archive
    // that holds no entries.
    test::write_text(archive(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    ASSERT_TRUE(unpack_existing());
    EXPECT_TRUE(tree(out()).empty());
}

} // namespace
} // namespace kestrun::versions
