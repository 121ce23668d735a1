/*
 * Builds zip archives with libzip, and edits finished archives byte by byte for tests. Each entry
 * call sets m_last, and attributes, compress and encrypt then act on that entry, so they must
 * follow the call that added it. Entry data is kept in m_data until close. The destructor discards
 * an archive that was never closed or whose close failed.
 */
#include "support/zip_builder.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace kestrun::test {

namespace fs = std::filesystem;

namespace {

void check(bool ok, zip_t* archive, const char* call)
{
    if (!ok)
        throw std::runtime_error(std::string(call) + ": " + zip_strerror(archive));
}

} // namespace

ZipBuilder::ZipBuilder(const fs::path& file)
{
    int code = 0;
    // ZIP_TRUNCATE empties an existing file, so earlier entries never carry over; the libzip error
    // code is not reported.
    m_archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_archive)
        throw std::runtime_error("zip_open failed for " + file.string());
}

ZipBuilder::~ZipBuilder()
{
    if (m_archive)
        zip_discard(m_archive);
}

std::int64_t ZipBuilder::add(const std::string& name, const std::string& data)
{
    // A deque keeps earlier strings in place as it grows, so each buffer handed to libzip stays
    // valid until close; flag 0 keeps libzip from freeing it.
    const auto& kept = m_data.emplace_back(data);
    zip_source_t* source = zip_source_buffer(m_archive, kept.data(), kept.size(), 0);
    check(source != nullptr, m_archive, "zip_source_buffer");
    m_last = zip_file_add(m_archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // libzip takes the source only when the add succeeds, so on failure it is freed here before
    // check throws.
    if (m_last < 0)
        zip_source_free(source);
    check(m_last >= 0, m_archive, "zip_file_add");
    check(zip_set_file_compression(m_archive, m_last, ZIP_CM_STORE, 0) == 0, m_archive, "zip_set_file_compression");
    return m_last;
}

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& data, std::uint32_t mode)
{
    add(name, data);
    // The Unix mode, file type included, sits in the upper 16 bits of the external attributes,
    // e.g. 0100644 becomes 0100644 << 16.
    return attributes(ZIP_OPSYS_UNIX, mode << 16);
}

ZipBuilder& ZipBuilder::directory(const std::string& name, std::uint32_t mode)
{
    m_last = zip_dir_add(m_archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    check(m_last >= 0, m_archive, "zip_dir_add");
    // zip_dir_add appends the "/" only when it is missing; a name ending in "\" stays as given.
    return attributes(ZIP_OPSYS_UNIX, mode << 16);
}

// File type 0120000 with all permissions marks a symbolic link; the entry's data is the link's
// target path.
ZipBuilder& ZipBuilder::link(const std::string& name, const std::string& target) { return file(name, target, 0120777); }

ZipBuilder& ZipBuilder::attributes(std::uint8_t system, std::uint32_t attributes)
{
    check(zip_file_set_external_attributes(m_archive, m_last, 0, system, attributes) == 0, m_archive,
          "zip_file_set_external_attributes");
    return *this;
}

ZipBuilder& ZipBuilder::compress(std::int32_t method)
{
    check(zip_set_file_compression(m_archive, m_last, method, 0) == 0, m_archive, "zip_set_file_compression");
    return *this;
}

ZipBuilder& ZipBuilder::encrypt(const std::string& password)
{
    check(zip_file_set_encryption(m_archive, m_last, ZIP_EM_AES_256, password.c_str()) == 0, m_archive,
          "zip_file_set_encryption");
    return *this;
}

void ZipBuilder::close()
{
    // If zip_close fails, check throws before m_archive is cleared, so the destructor still
    // discards the archive.
    check(zip_close(m_archive) == 0, m_archive, "zip_close");
    m_archive = nullptr;
}

void zip_folder(const fs::path& folder, const fs::path& file, const std::string& prefix,
                const std::function<bool(const fs::path&)>& stored)
{
    ZipBuilder zip(file);
    if (!prefix.empty())
        zip.directory(prefix);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        auto name = prefix + entry.path().lexically_relative(folder).string();
        struct stat status {};
        // A failed ASSERT returns from this function before close, so the builder's destructor
        // discards the half-made archive.
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
        // The link test comes first because is_directory follows links; the iterator does not
        // descend into linked folders by default, so they are stored as links.
        if (entry.is_symlink())
            zip.link(name, fs::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            zip.directory(name + "/", status.st_mode);
        else
            zip.file(name, read_text(entry.path()), status.st_mode)
                .compress(stored && stored(entry.path()) ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    }
    zip.close();
}

void patch_file(const fs::path& file, const std::string& from, const std::string& to)
{
    auto content = read_text(file);
    auto at = content.find(from);
    ASSERT_NE(at, std::string::npos) << "no such bytes in " << file;
    // The search resumes after the inserted text, so a replacement that contains the searched
    // bytes is not matched again, e.g. "ab" to "abab" in "ab" gives "abab" once.
    for (; at != std::string::npos; at = content.find(from, at + to.size()))
        content.replace(at, from.size(), to);
    write_text(file, content);
}

void damage_local_header(const fs::path& file, const std::string& name)
{
    constexpr std::size_t header_size = 30, extra_length_at = 28; // the fixed part of a local header, before the name
    auto content = read_text(file);
    auto at = content.find(name);
    ASSERT_NE(at, std::string::npos) << "no entry " << name << " in " << file;
    ASSERT_GE(at, header_size);
    auto header = at - header_size;
    ASSERT_EQ(content.compare(header, 4, "PK\x03\x04"), 0) << name << " is not right after a local header";
    // Sets the 2-byte little-endian extra field length, at offset 28 of the header, to 9, so a
    // reader takes the name's first 9 bytes as extra fields.
    content.replace(header + extra_length_at, 2, std::string("\x09\x00", 2));
    write_text(file, content);
}

} // namespace kestrun::test
