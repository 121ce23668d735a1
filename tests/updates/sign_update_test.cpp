/*
 * Runs the release signing script as a child process on a copy of a small system executable. It
 * then reads back the feed the script wrote, using the launcher's own feed reader. Finally it
 * verifies the package signature with the matching public key, so the script and the launcher must
 * agree on both feed format and signature scheme.
 */
#include "core/child_process.hpp"
#include "support/minisign_keys.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"
#include "updates/minisign.hpp"
#include "updates/update_feed.hpp"

#include <gtest/gtest.h>

namespace kestrun::updates {
namespace {

// The release script's feed is one the launcher accepts, for exactly the executable it signed.
TEST(SignUpdateScript, WritesAFeedTheLauncherAccepts)
{
    test::TempDir dir;
    test::MinisignKeys keys(dir / "keys");
    // Any small executable serves as the package; only its bytes are signed and later verified.
    fs::copy_file("/usr/bin/true", dir / "kestrun-launcher");
    test::write_text(dir / "notes.txt", "Faster starts.\n");

    ChildSpec spec;
    spec.program = fs::path(test::source_dir) / "scripts/sign-update";
    spec.arguments = {"--key",
                      keys.secret_key_file().string(),
                      "--version",
                      "0.4.0-rc.1",
                      "--url",
                      "https://downloads.example/kestrun-launcher",
                      "--notes-file",
                      (dir / "notes.txt").string(),
                      "--output",
                      (dir / "latest.json").string(),
                      (dir / "kestrun-launcher").string()};
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error();
    auto status = child->wait();
    // A zero exit code is required before the output file is read, so a script failure is reported
    // here rather than as a parse error.
    ASSERT_TRUE(status && status->code == 0);

    auto feed = read_update_feed(test::read_text(dir / "latest.json"));
    ASSERT_TRUE(feed) << feed.error();
    EXPECT_EQ(feed->version, "0.4.0-rc.1");
    // The notes file ends in a newline, but the feed carries the text without it.
    EXPECT_EQ(feed->notes, "Faster starts.");
    EXPECT_EQ(feed->package.url, "https://downloads.example/kestrun-launcher");
    auto key = read_public_key(keys.public_key_setting());
    ASSERT_TRUE(key) << key.error();
    auto program = test::read_text(dir / "kestrun-launcher");
    // The signature covers the exact file bytes, so the text read back is turned into bytes
    // unchanged for verification.
    std::vector<std::uint8_t> bytes(program.begin(), program.end());
    auto verified = verify_signature(*key, bytes, feed->package.signature);
    EXPECT_TRUE(verified) << verified.error();
}

} // namespace
} // namespace kestrun::updates
