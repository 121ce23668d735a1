/*
 * Reads minisign public keys and signature files and checks them with libsodium's Ed25519.
 * read_public_key unwraps a base64-encoded key file into a key id and public key.
 * read_signature_file splits a four-line signature text into algorithm, key id, signature, trusted
 * comment and global signature. Both verify_signature and verified_trusted_comment initialise
 * sodium, parse the signature, require the key ids to match and check the global signature.
 * verify_signature also checks the data signature before that, first hashing the data with BLAKE2b
 * for "ED".
 */
#include "updates/minisign.hpp"

#include "core/text.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::updates {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t signature_size = crypto_sign_BYTES;

Result<void> ensure_sodium()
{
    // sodium_init returns 1 when already initialised, so only a negative value is a failure, and
    // calling this at every entry point is harmless.
    if (sodium_init() < 0)
        return fail("the cryptography library could not be initialised");
    return {};
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Every four base64 characters decode to at most three bytes, and the extra three cover a
    // short final group: 88 characters give a 69-byte buffer for a 64-byte result.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, the decode must consume the whole text, so trailing spaces or
    // junk reject the input instead of being cut off.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Written as minisign shows it in a key file's comment: the little-endian id as one hexadecimal number.
std::string key_id_text(std::span<const std::uint8_t> key_id)
{
    // The last byte is shifted in first, so the first byte ends up least significant: bytes 01 02
    // 00 00 00 00 00 00 give 0x201, shown as "201".
    std::uint64_t number = 0;
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte)
        number = number << 8 | *byte;
    return fmt::format("{:X}", number);
}

struct SignatureFile {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, signature_size> signature{};
    std::string_view trusted_comment;
    std::array<std::uint8_t, signature_size> global_signature{};
};

Result<SignatureFile> read_signature_file(std::string_view text)
{
    auto not_a_signature = [] { return fail("the package signature is not a minisign signature"); };
    auto lines = split_lines(text);
    // The four lines are the untrusted comment, base64 of algorithm, key id and signature, the
    // trusted comment, and base64 of the global signature.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return not_a_signature();
    auto signature = decode_base64(lines[1]);
    auto global_signature = decode_base64(lines[3]);
    SignatureFile file;
    // The first blob must be 2 + 8 + 64 = 74 bytes and the global signature 64 bytes. Any other
    // length is refused before anything is copied.
    if (!signature || signature->size() != file.algorithm.size() + file.key_id.size() + signature_size ||
        !global_signature || global_signature->size() != signature_size)
        return not_a_signature();
    std::copy_n(signature->begin(), file.algorithm.size(), file.algorithm.begin());
    // The offsets 2 and 10 follow from the two-byte algorithm tag and the eight-byte key id that
    // precede the signature.
    std::copy_n(signature->begin() + 2, file.key_id.size(), file.key_id.begin());
    std::copy_n(signature->begin() + 10, signature_size, file.signature.begin());
    std::copy_n(global_signature->begin(), signature_size, file.global_signature.begin());
    // Only the text after the prefix is kept, because that text is what the global signature
    // covers.
    file.trusted_comment = lines[2].substr(trusted_prefix.size());
    return file;
}

bool signature_holds(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                     const MinisignKey& key)
{
    // The call reads 64 bytes of signature; every caller passes one of the fixed 64-byte arrays.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.public_key.data()) == 0;
}

} // namespace

Result<MinisignKey> read_public_key(std::string_view base64_key_file)
{
    TRY(ensure_sodium());
    auto not_a_key = [] { return fail("the update key is not a minisign public key"); };
    auto file = decode_base64(base64_key_file);
    if (!file)
        return not_a_key();
    // The decoded key file must hold exactly two lines: the untrusted comment and the base64 key
    // line.
    auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return not_a_key();
    MinisignKey key;
    auto decoded = decode_base64(lines[1]);
    // The key line decodes to "Ed", the 8-byte id and the 32-byte key, 42 bytes in all. The "Ed"
    // tag is required here even for keys that sign with "ED".
    if (!decoded || decoded->size() != 2 + key.key_id.size() + key.public_key.size() || (*decoded)[0] != 'E' ||
        (*decoded)[1] != 'd')
        return not_a_key();
    std::copy_n(decoded->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(decoded->begin() + 10, key.public_key.size(), key.public_key.begin());
    return key;
}

namespace {

Result<void> check_key_id(const SignatureFile& file, const MinisignKey& key)
{
    // Comparing ids before any cryptography turns a wrong key into a message naming both ids, not
    // an unexplained failed signature.
    if (file.key_id != key.key_id)
        return fail(fmt::format("the package was signed with the key {}, not with the update key {}",
                                key_id_text(file.key_id), key_id_text(key.key_id)));
    return {};
}

Result<void> check_trusted_comment(const SignatureFile& file, const MinisignKey& key)
{
    // The global message is the 64-byte signature followed by the comment bytes; a 20-byte comment
    // gives an 84-byte message, binding the comment to this one signature.
    std::vector<std::uint8_t> global_message(file.signature.begin(), file.signature.end());
    global_message.insert(global_message.end(), file.trusted_comment.begin(), file.trusted_comment.end());
    if (!signature_holds(file.global_signature, global_message, key))
        return fail("the trusted comment of the package signature does not verify");
    return {};
}

} // namespace

Result<void> verify_signature(const MinisignKey& key, std::span<const std::uint8_t> data,
                              std::string_view signature_file)
{
    TRY(ensure_sodium());
    auto file = TRY(read_signature_file(signature_file));
    TRY(check_key_id(file, key));

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> signed_message;
    // "ED" signs the unkeyed 64-byte BLAKE2b digest of the data; "Ed" signs the data itself.
    if (file.algorithm == std::array<std::uint8_t, 2>{'E', 'D'}) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        signed_message = digest;
    } else if (file.algorithm == std::array<std::uint8_t, 2>{'E', 'd'}) {
        signed_message = data;
    } else {
        return fail("the package signature uses an unknown algorithm");
    }
    if (!signature_holds(file.signature, signed_message, key))
        return fail("the package signature does not verify");
    // The trusted comment is only checked once the data signature holds.
    return check_trusted_comment(file, key);
}

// Needs no data, so a signed comment can be read and checked before the package is downloaded.
Result<std::string> verified_trusted_comment(const MinisignKey& key, std::string_view signature_file)
{
    TRY(ensure_sodium());
    auto file = TRY(read_signature_file(signature_file));
    TRY(check_key_id(file, key));
    TRY(check_trusted_comment(file, key));
    return std::string(file.trusted_comment);
}

} // namespace kestrun::updates
