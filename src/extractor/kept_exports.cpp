#include "extractor/kept_exports.hpp"

#include "core/files.hpp"
#include "core/pipe_text.hpp"
#include "core/wall_clock.hpp"

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <vector>

namespace kestrun::extractor {

namespace {

// Whether anything of that name is there; a path that cannot be looked at counts as there.
bool present(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// A folder beside the data that no earlier one has taken: games/<id>/exports-kept-<seconds since 1970>.
fs::path unused_kept_exports_folder(const fs::path& data_dir)
{
    auto seconds = wall_clock_seconds();
    auto folder = data_dir.parent_path() / fmt::format("exports-kept-{}", seconds);
    // A name that cannot be looked at counts as free here: the move into it then fails with the reason.
    std::error_code error;
    for (int counter = 2; fs::exists(fs::symlink_status(folder, error)); ++counter)
        folder = data_dir.parent_path() / fmt::format("exports-kept-{}-{}", seconds, counter);
    return folder;
}

constexpr std::size_t block_size = 65536;

// Reads as much as the buffer holds, short only at the end of the file; nothing on a read error.
std::optional<std::size_t> read_block(int fd, std::vector<char>& buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto count = read_some(fd, buffer.data() + filled, buffer.size() - filled);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

bool same_bytes(const fs::path& a, const fs::path& b)
{
    auto first = open_regular_file(a);
    auto second = open_regular_file(b);
    if (!first || !second)
        return false;
    std::vector<char> first_block(block_size), second_block(block_size);
    while (true) {
        auto first_count = read_block(first->get(), first_block);
        auto second_count = read_block(second->get(), second_block);
        if (!first_count || !second_count || *first_count != *second_count ||
            std::memcmp(first_block.data(), second_block.data(), *first_count) != 0)
            return false;
        if (*first_count < first_block.size())
            return true;
    }
}

// Whether the entry of `other` at the same place is the same thing: a folder, a file with the same bytes, a link
// with the same target text. Anything else, and anything that cannot be read, counts as different.
bool same_entry(const fs::directory_entry& entry, const fs::path& other)
{
    std::error_code error;
    auto type = entry.symlink_status(error).type();
    if (error || type != fs::symlink_status(other, error).type() || error)
        return false;
    switch (type) {
    case fs::file_type::directory:
        return true;
    case fs::file_type::regular:
        return fs::file_size(entry.path(), error) == fs::file_size(other, error) && !error &&
               same_bytes(entry.path(), other);
    case fs::file_type::symlink: {
        auto target = fs::read_symlink(entry.path(), error);
        return !error && target == fs::read_symlink(other, error) && !error;
    }
    default:
        return false;
    }
}

// Whether every entry of the folder is in the other one, unchanged: exports that the new data brings itself.
bool brought_unchanged(const fs::path& folder, const fs::path& other)
{
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, error);
    if (error)
        return false;
    for (auto end = fs::recursive_directory_iterator(); entries != end; entries.increment(error)) {
        if (error || !same_entry(*entries, other / entries->path().lexically_relative(folder)))
            return false;
    }
    return !error;
}

} // namespace

Result<void> carry_exports(const fs::path& old_dir, const fs::path& data_dir)
{
    auto old_exports = old_dir / "exports";
    if (!present(old_exports))
        return {};
    auto new_exports = data_dir / "exports";
    std::error_code error;
    fs::path place;
    if (!fs::is_directory(data_dir, error))
        place = unused_kept_exports_folder(data_dir);
    else if (!present(new_exports))
        place = new_exports;
    else if (brought_unchanged(old_exports, new_exports))
        return {};
    else
        place = unused_kept_exports_folder(data_dir);
    fs::rename(old_exports, place, error);
    if (error)
        return fail(error.message());
    return {};
}

} // namespace kestrun::extractor
