/*
 * Tests verify_signature and read_public_key against signatures made at test time by MinisignKeys,
 * in both the prehashed and the legacy form. Each refusal is checked by its exact error text. That
 * text tells apart tampered data, a tampered trusted comment, a foreign key and text that is not a
 * minisign signature. A key setting that is not a whole public key file gets its own error.
 */
#include "updates/minisign.hpp"

#include "support/minisign_keys.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrun::updates {
namespace {

using test::MinisignKeys;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The four lines of a signature file, to tamper with one of them.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The signature line of one file with the first bytes of another's.
std::string with_prefix_of(const std::string& line, const std::string& from, std::size_t bytes)
{
    auto target = test::base64_decode(line);
    // Decoding gives the raw bytes, so the prefix is swapped byte by byte and then encoded again.
    target.replace(0, bytes, test::base64_decode(from).substr(0, bytes));
    return test::base64_encode(target);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class MinisignTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MinisignKeys keys{dir / "keys"};
    // The explicit length keeps the bytes after the embedded zero byte.
    std::string content = std::string("\177ELF new launcher\0with binary bytes\377", 35);
    std::filesystem::path package = dir / "kestrun-launcher";

    void SetUp() override { test::write_text(package, content); }

    MinisignKey key() const
    {
        auto key = read_public_key(keys.public_key_setting());
        EXPECT_TRUE(key) << key.error();
        // For an unreadable key the failure is recorded and an empty key is returned, so the test
        // goes on and fails.
        return key ? *key : MinisignKey{};
    }
};

TEST_F(MinisignTest, AcceptsWhatMinisignSignedInBothForms)
{
    for (auto form : {MinisignKeys::Form::Prehashed, MinisignKeys::Form::Legacy}) {
        auto signature = keys.sign(package, "timestamp:1 file:kestrun-launcher", form);
        auto verified = verify_signature(key(), bytes_of(content), signature);
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST_F(MinisignTest, RefusesTamperedData)
{
    for (auto form : {MinisignKeys::Form::Prehashed, MinisignKeys::Form::Legacy}) {
        auto signature = keys.sign(package, "comment", form);
        auto tampered = bytes_of(content);
        // Flips the lowest bit of the last byte.
        tampered.back() ^= 1;
        auto verified = verify_signature(key(), tampered, signature);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "the package signature does not verify");
    }
}

TEST_F(MinisignTest, RefusesATamperedTrustedComment)
{
    auto lines = lines_of(keys.sign(package, "timestamp:1 file:kestrun-launcher"));
    ASSERT_EQ(lines.size(), 4u);
    // The third line is the trusted comment; the error names the comment, not the data, whose
    // signature still holds.
    lines[2] = "trusted comment: timestamp:2 file:kestrun-launcher";
    auto verified = verify_signature(key(), bytes_of(content), joined(lines));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "the trusted comment of the package signature does not verify");
}

TEST_F(MinisignTest, RefusesASignatureOfAnotherKey)
{
    MinisignKeys other(dir / "other");
    auto verified = verify_signature(key(), bytes_of(content), other.sign(package));
    ASSERT_FALSE(verified);
    // The key ids are compared before any signature check, so the error names both ids.
    EXPECT_EQ(verified.error(),
              "the package was signed with the key " + other.key_id() + ", not with the update key " + keys.key_id());
}

TEST_F(MinisignTest, RefusesAnotherKeyEvenWithOurKeyId)
{
    // Someone who copies our key id into their own signature still cannot make it verify.
    MinisignKeys other(dir / "other");
    auto ours = lines_of(keys.sign(package));
    auto theirs = lines_of(other.sign(package));
    // The 10 bytes are the two-byte algorithm and the eight-byte key id; with the id matching,
    // verification reaches the signature itself and fails there.
    theirs[1] = with_prefix_of(theirs[1], ours[1], 10); // the algorithm and our key id
    auto verified = verify_signature(key(), bytes_of(content), joined(theirs));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "the package signature does not verify");
}

TEST_F(MinisignTest, RefusesWhatIsNotASignatureFile)
{
    auto lines = lines_of(keys.sign(package));
    auto without = [&](std::size_t index) {
        auto copy = lines;
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index));
        return joined(copy);
    };
    auto with_line = [&](std::size_t index, std::string line) {
        auto copy = lines;
        copy[index] = std::move(line);
        return joined(copy);
    };
    // The cases are no text and a single line. Then the untrusted comment or the global signature
    // line is dropped, comment lines lose their prefixes, and a signature is not base64. Signature
    // lines are cut by four characters, one base64 group, so they still decode but are three bytes
    // short. The last case adds an extra empty line.
    for (const auto& text :
         {std::string(), std::string("not a signature"), without(0), without(3), with_line(0, "comment: x"),
          with_line(2, "comment: x"), with_line(1, "!!!!"), with_line(1, lines[1].substr(4)),
          with_line(3, lines[3].substr(4)), joined(lines) + "\n"}) {
        auto verified = verify_signature(key(), bytes_of(content), text);
        ASSERT_FALSE(verified) << text;
        EXPECT_EQ(verified.error(), "the package signature is not a minisign signature") << text;
    }
}

TEST_F(MinisignTest, ReadsOnlyAWholeMinisignPublicKeyFile)
{
    auto setting = keys.public_key_setting();
    // minisign leaves the key id's leading zeros out of the comment line, so some key files are shorter.
    EXPECT_LE(setting.size(), 152u);
    auto file = test::read_text(dir / "keys" / "minisign.pub");
    // The second line of the .pub file, the base64 key on its own.
    auto key_line = file.substr(file.find('\n') + 1);
    // Cutting eight characters off the setting leaves only part of a key file.
    for (const auto& text : {std::string(), std::string("not base64!"), setting.substr(0, setting.size() - 8),
                             key_line /* the key line alone, not base64 of the file */}) {
        auto key = read_public_key(text);
        ASSERT_FALSE(key) << text;
        EXPECT_EQ(key.error(), "the update key is not a minisign public key");
    }
}

} // namespace
} // namespace kestrun::updates
