#pragma once

#include "core/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrun::updates {

// A minisign public key: the id that signatures name and the Ed25519 key itself.
struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads the key from the base64 text of a whole minisign public key file (comment line and key line).
Result<MinisignKey> read_public_key(std::string_view base64_key_file);

// Checks the text of a signature file as `minisign -S` writes it: the key id must be the key's, the
// signature must hold for the data ("ED" signs the BLAKE2b-512 digest, the legacy "Ed" the data itself)
// and the global signature must hold for the signature and its trusted comment.
Result<void> verify_signature(const MinisignKey& key, std::span<const std::uint8_t> data,
                              std::string_view signature_file);

// The trusted comment of a signature file, once its key id is the key's and the global signature
// holds for the signature and the comment. The data itself is not needed for this.
Result<std::string> verified_trusted_comment(const MinisignKey& key, std::string_view signature_file);

} // namespace kestrun::updates
