#include "versions/zip_unpack.hpp"

#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "versions/zip_names.hpp"
#include "versions/zip_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <climits>
#include <memory>
#include <span>
#include <unordered_set>

namespace kestrun::versions {

namespace {

// Data is copied in chunks this large: a write, and the inflater's copy into its own window, are paid per
// chunk, so a few kilobytes would cost more than the copying itself; still small enough to stay in the cache.
constexpr std::size_t chunk_size = 65536;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryDataCloser {
    void operator()(zip_file_t* data) const { zip_fclose(data); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryData = std::unique_ptr<zip_file_t, EntryDataCloser>;

std::string zip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Error damaged(std::string_view reason) { return fail(fmt::format("Damaged zip file: {}", reason)); }

Result<Archive> open_archive(const fs::path& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return fail(fmt::format("Could not open {}: {}", display_path(path), os_error_text(errno)));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = read_ahead_source(std::move(file), &error);
    // Not asked to check every local header against the central directory up front: that refuses an archive
    // that lists a name twice, and reads every local header once more before the first entry. A local header that is
    // cut short or garbled shows when its entry is opened, and every entry's data is checked against the central
    // directory's CRC as it is read.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        zip_source_free(source);
        auto text = fmt::format("{} is not a readable zip file: {}", display_path(path), zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(std::move(text));
    }
    zip_error_fini(&error);
    return Archive(archive);
}

struct Entry {
    std::string name;
    std::optional<std::uint32_t> mode;
    EntryData data;
};

Result<Entry> open_entry(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        return damaged(zip_strerror(archive));
    // libzip reads more methods than a zip archiver writes for a build; keep to the two that every reader knows.
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
        return damaged(zip_error_text(ZIP_ER_COMPNOTSUPP));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return damaged(zip_strerror(archive));
    // Opening the data reads no more of the local header than the lengths that lead past it; reading its extra
    // fields as well finds a header that is cut short or garbled.
    if (zip_file_extra_fields_count(archive, index, ZIP_FL_LOCAL) < 0)
        return damaged(zip_strerror(archive));
    zip_file_t* data = zip_fopen_index(archive, index, 0);
    if (!data)
        return damaged(zip_strerror(archive));
    return Entry{stat.name, unix_mode(system, attributes), EntryData(data)};
}

bool is_directory_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// The folders below the destination that entries go into, opened one component at a time and never
// through a link: the archive's own links must not carry a later entry out of the destination. ".." is safe
// to open as it is, since the enclosed name never climbs above the top and every folder on the way is a real
// one. Nothing of the unpacking removes or replaces a folder, so a folder once made is not made again, and the
// last one stays open for the entries beside it.
class Folders {
public:
    explicit Folders(int destination) : m_destination(destination) {}

    // The folder, made with every missing parent. The error is the operating system's text.
    Result<int> open(std::span<const std::string> components)
    {
        if (components.empty())
            return m_destination;
        auto key = fmt::format("{}", fmt::join(components, "/"));
        if (m_last && key == m_last_key)
            return m_last.get();
        UniqueFd folder;
        std::string path;
        for (const auto& component : components) {
            path += path.empty() ? component : "/" + component;
            int at = folder ? folder.get() : m_destination;
            if (!m_made.contains(path) && ::mkdirat(at, component.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(os_error_text(errno));
            UniqueFd next(::openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next)
                return fail(os_error_text(errno));
            m_made.insert(path);
            folder = std::move(next);
        }
        m_last = std::move(folder);
        m_last_key = std::move(key);
        return m_last.get();
    }

private:
    int m_destination;
    std::unordered_set<std::string> m_made;
    UniqueFd m_last;
    std::string m_last_key;
};

Result<void> copy_data(zip_file_t* data, int file)
{
    char buffer[chunk_size];
    while (true) {
        auto count = zip_fread(data, buffer, sizeof buffer);
        if (count < 0)
            return fail(zip_file_strerror(data));
        if (count == 0)
            return {};
        TRY(write_all(file, std::string_view(buffer, static_cast<std::size_t>(count))));
    }
}

Result<void> write_regular_file(const Entry& entry, int folder, const std::string& file_name, const fs::path& target)
{
    auto opened = open_for_writing_at(folder, file_name.c_str(), O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (!opened)
        return fail(fmt::format("Could not write {}: {}", display_path(target), opened.error()));
    auto file = std::move(opened).value();
    auto copied = copy_data(entry.data.get(), file.get());
    if (copied && entry.mode)
        (void)::fchmod(file.get(), *entry.mode & 0777); // a mode that cannot be set is no failure
    if (copied && ::close(file.release()) != 0)
        copied = fail(os_error_text(errno));
    if (!copied) {
        // The CRC is compared only after the last byte was delivered: drop the file rather than keep bad data.
        ::unlinkat(folder, file_name.c_str(), 0);
        return fail(fmt::format("Could not unpack {}: {}", entry.name, copied.error()));
    }
    return {};
}

// The link's target text. A target longer than any link can hold is not read further: making the link
// then fails by itself.
Result<std::string> read_link_target(zip_file_t* data)
{
    std::string target;
    char buffer[chunk_size];
    while (target.size() <= PATH_MAX) {
        auto count = zip_fread(data, buffer, sizeof buffer);
        if (count < 0)
            return damaged(zip_file_strerror(data));
        if (count == 0)
            break;
        target.append(buffer, static_cast<std::size_t>(count));
    }
    if (!is_utf8(target))
        return damaged("the link's target is not UTF-8 text");
    // The system ends a link's target at the first NUL, so the link made would not be the one checked.
    if (target.find('\0') != std::string::npos)
        return damaged("the link's target holds a NUL byte");
    return target;
}

Result<void> write_link(const Entry& entry, const std::vector<std::string>& components, int folder,
                        const std::string& link_name)
{
    auto target = TRY(read_link_target(entry.data.get()));
    if (!link_stays_inside(components, target))
        return fail(fmt::format("The zip contains a link that points outside it: {} -> {}", entry.name, target));
    if (::symlinkat(target.c_str(), folder, link_name.c_str()) != 0)
        return fail(fmt::format("Could not create link {}: {}", entry.name, os_error_text(errno)));
    return {};
}

Result<void> unpack_entry(zip_t* archive, zip_uint64_t index, Folders& folders, const fs::path& destination)
{
    auto entry = TRY(open_entry(archive, index));
    auto components = enclosed_name(entry.name);
    if (!components)
        return fail(fmt::format("The zip contains an unsafe path \"{}\"", entry.name));
    if (is_macos_metadata(*components))
        return {};
    auto target = destination / entry.name;
    if (is_directory_name(entry.name)) {
        auto folder = folders.open(*components);
        if (!folder)
            return fail(fmt::format("Could not create {}: {}", display_path(target), folder.error()));
        return {};
    }
    // A name such as "." keeps no component: it names the destination itself, which no file can replace.
    std::span<const std::string> parents(*components);
    std::string file_name = ".";
    if (!parents.empty()) {
        file_name = parents.back();
        parents = parents.first(parents.size() - 1);
    }
    auto folder = folders.open(parents);
    if (!folder)
        return fail(fmt::format("Could not create {}: {}", display_path(target.parent_path()), folder.error()));
    if (entry.mode && (*entry.mode & file_type_mask) == link_file_type)
        return write_link(entry, *components, *folder, file_name);
    return write_regular_file(entry, *folder, file_name, target);
}

} // namespace

Result<void> unpack_zip_safely(const fs::path& archive_path, const fs::path& destination)
{
    auto archive = TRY(open_archive(archive_path));
    UniqueFd destination_fd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination_fd)
        return fail(fmt::format("Could not create {}: {}", display_path(destination), os_error_text(errno)));
    Folders folders(destination_fd.get());
    auto count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index)
        TRY(unpack_entry(archive.get(), static_cast<zip_uint64_t>(index), folders, destination));
    return {};
}

} // namespace kestrun::versions
