/*
 * Drives the minisign command-line tool to create a key pair in a given folder and to sign files
 * with it, and provides libsodium base64 helpers. The paths of the key files are fixed at
 * construction. Each method reads back the files minisign wrote rather than holding key material
 * in memory.
 */
#include "support/minisign_keys.hpp"

#include "core/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace kestrun::test {

namespace fs = std::filesystem;

namespace {

// The tool runs to completion. A spawn error, a wait error or a nonzero exit code fails the test,
// but these ASSERTs return only from this helper, so callers go on to read the files afterwards.
void run_minisign(std::vector<std::string> arguments)
{
    ChildSpec spec;
    spec.program = "/usr/bin/minisign";
    spec.arguments = std::move(arguments);
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error();
    auto status = child->wait();
    ASSERT_TRUE(status) << status.error();
    ASSERT_EQ(status->code, 0) << "minisign failed";
}

} // namespace

std::string base64_encode(const std::string& bytes)
{
    // The length macro includes a terminating NUL, which sodium_bin2base64 writes and which is
    // popped below. For example, 3 bytes give 4 characters plus the NUL, so the buffer size is 5.
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.pop_back(); // the terminating NUL
    return encoded;
}

std::string base64_decode(const std::string& text)
{
    // Decoded data is never longer than its base64 text, so text.size() bytes are enough. The
    // string is then cut to the length that sodium reports.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(length);
    return bytes;
}

MinisignKeys::MinisignKeys(fs::path folder) : m_public(folder / "minisign.pub"), m_secret(folder / "minisign.key")
{
    fs::create_directories(folder);
    // -G generates the key pair, -f overwrites existing key files, and -W leaves the secret key
    // without a password, so no prompt blocks the test.
    run_minisign({"-G", "-f", "-W", "-p", m_public.string(), "-s", m_secret.string()});
}

std::string MinisignKeys::public_key_setting() const { return base64_encode(read_text(m_public)); }

std::string MinisignKeys::key_id() const
{
    auto file = read_text(m_public);
    constexpr std::string_view prefix = "untrusted comment: minisign public key ";
    // The id is the rest of the first line after the fixed comment prefix, up to the newline.
    return file.substr(prefix.size(), file.find('\n') - prefix.size());
}

std::string MinisignKeys::sign(const fs::path& file, const std::string& trusted_comment, Form form) const
{
    // The signature goes next to the file with .minisig appended. -x names it, -t sets the trusted
    // comment, and -l below selects the legacy form.
    auto signature = file.string() + ".minisig";
    std::vector<std::string> arguments = {"-S",      "-s", m_secret.string(), "-m", file.string(), "-x",
                                          signature, "-t", trusted_comment};
    if (form == Form::Legacy)
        arguments.push_back("-l");
    run_minisign(std::move(arguments));
    return read_text(signature);
}

} // namespace kestrun::test
