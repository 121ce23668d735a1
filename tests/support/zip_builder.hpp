#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

struct zip;

namespace kestrun::test {

// Writes a zip archive entry by entry with libzip, for fixtures made at test time. Entries are stored
// uncompressed unless compress() asks for a method, so a test can find an entry's bytes in the file.
class ZipBuilder {
public:
    explicit ZipBuilder(const std::filesystem::path& file);
    ~ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // A file made on Unix with the mode (file type included).
    ZipBuilder& file(const std::string& name, const std::string& data, std::uint32_t mode = 0100644);
    ZipBuilder& directory(const std::string& name, std::uint32_t mode = 040755);
    ZipBuilder& link(const std::string& name, const std::string& target);
    // The last entry's external attributes and the system that made it, as stored.
    ZipBuilder& attributes(std::uint8_t system, std::uint32_t attributes);
    // The last entry's compression method (ZIP_CM_DEFLATE, ...).
    ZipBuilder& compress(std::int32_t method);
    ZipBuilder& encrypt(const std::string& password);

    // Writes the archive; nothing is written before.
    void close();

private:
    std::int64_t add(const std::string& name, const std::string& data);

    struct zip* m_archive = nullptr;
    std::deque<std::string> m_data; // libzip reads the buffers only when the archive is closed
    std::int64_t m_last = -1;
};

// Every file, folder and link below the folder, with its mode, as one archive; names relative to the folder
// under the given prefix ("" or "name/"). Files are deflated, but those that `stored` picks, as archivers do with
// data that is compressed already.
void zip_folder(const std::filesystem::path& folder, const std::filesystem::path& file, const std::string& prefix = "",
                const std::function<bool(const std::filesystem::path&)>& stored = {});

// Garbles the local header of the entry with this name (the first place the name occurs in the file, since local
// headers come before the central directory): its extra fields are said to take the first bytes of the name, which
// hold no well-formed field. The central directory stays whole.
void damage_local_header(const std::filesystem::path& file, const std::string& name);

// Replaces every occurrence of the bytes in the file, local and central headers alike (to damage a fixture on purpose).
void patch_file(const std::filesystem::path& file, const std::string& from, const std::string& to);

} // namespace kestrun::test
