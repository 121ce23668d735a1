#pragma once

#include <filesystem>
#include <string>

namespace kestrun::test {

std::string base64_encode(const std::string& bytes);
std::string base64_decode(const std::string& text);

// A throwaway minisign key pair made by Debian's minisign in a folder of the test's own.
class MinisignKeys {
public:
    explicit MinisignKeys(std::filesystem::path folder);

    // The update key setting: the base64 text of the whole public key file.
    std::string public_key_setting() const;

    // The text of the .minisig file that `minisign -S` writes for the file (`-l`: the legacy form).
    enum class Form { Prehashed, Legacy };
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment = "kestrun test package",
                     Form form = Form::Prehashed) const;

    // The key id as the public key file's comment shows it.
    std::string key_id() const;

    const std::filesystem::path& secret_key_file() const { return m_secret; }

private:
    std::filesystem::path m_public;
    std::filesystem::path m_secret;
};

} // namespace kestrun::test
