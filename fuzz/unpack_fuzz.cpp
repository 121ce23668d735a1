// Feeds the unpacker archives and checks that, whatever they hold, nothing is written anywhere but below
// the destination folder and no link made there leads out of it. An input that begins with "PK" is the archive itself,
// so damaged headers and odd records get tried; any other input describes the entries of a well-formed archive that is
// made with libzip first, so that names, links and modes get tried even though the fuzzer cannot see inside libzip.

#include "versions/zip_unpack.hpp"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The destination lies a few folders down inside a scratch folder of its own (under $TMPDIR, which the
// fuzzing script points into its build folder), so that an entry that
// climbs out by one or more levels lands where the check below sees it.
struct Scratch {
    fs::path root;
    fs::path archive;
    fs::path sandbox;
    fs::path destination;
};

const Scratch& scratch()
{
    static const Scratch made = [] {
        std::string pattern = (fs::temp_directory_path() / "kestrun-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        fs::path root = pattern;
        return Scratch{root, root / "input.zip", root / "a" / "b" / "c", root / "a" / "b" / "c" / "out"};
    }();
    return made;
}

// Every path below the scratch folder that is neither the archive, the destination's parents, nor inside
// the destination.
void check_nothing_outside(const Scratch& scratch)
{
    for (auto it = fs::recursive_directory_iterator(scratch.root); it != fs::recursive_directory_iterator(); ++it) {
        const auto& path = it->path();
        if (path == scratch.destination) {
            it.disable_recursion_pending();
            continue;
        }
        if (path == scratch.archive || path == scratch.root / "a" || path == scratch.root / "a" / "b" ||
            path == scratch.sandbox)
            continue;
        std::fprintf(stderr, "written outside the destination: %s\n", path.c_str());
        std::abort();
    }
}

// Records separated by 0xFF: a kind byte (0 file, 1 folder, 2 link, 3 MS-DOS file with attributes from
// the data), then the name up to a NUL, then the data (a link's target).
void write_described_archive(const fs::path& file, std::string_view description)
{
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        std::abort();
    while (!description.empty()) {
        auto record = description.substr(0, description.find('\xFF'));
        description.remove_prefix(std::min(description.size(), record.size() + 1));
        if (record.size() < 2)
            continue;
        auto kind = static_cast<unsigned char>(record[0]) % 4;
        auto name_end = std::min(record.find('\0', 1), record.size());
        std::string name(record.substr(1, name_end - 1));
        auto data = record.substr(std::min(record.size(), name_end + 1));
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_int64_t index =
            kind == 1 ? zip_dir_add(archive, name.c_str(), 0) : zip_file_add(archive, name.c_str(), source, 0);
        if (kind == 1 || index < 0)
            zip_source_free(source);
        if (index < 0)
            continue;
        std::uint32_t attributes = kind == 2 ? 0120777u << 16 : kind == 1 ? 040755u << 16 : 0100755u << 16;
        zip_uint8_t system = ZIP_OPSYS_UNIX;
        if (kind == 3) {
            system = ZIP_OPSYS_DOS;
            attributes = data.empty() ? 0 : static_cast<unsigned char>(data[0]);
        }
        zip_file_set_external_attributes(archive, index, 0, system, attributes);
    }
    // An archive without entries is not written at all; the unpacker then meets a missing file.
    if (zip_close(archive) != 0)
        zip_discard(archive);
}

// Every link the unpacker made must lead inside the destination, also when read through other links.
void check_links_inside(const fs::path& destination)
{
    std::error_code error;
    auto top = fs::canonical(destination);
    for (auto it = fs::recursive_directory_iterator(destination); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink())
            continue;
        auto resolved = fs::weakly_canonical(it->path(), error);
        if (error)
            continue; // a loop of links leads nowhere
        auto relative = resolved.lexically_relative(top);
        if (relative.empty() || *relative.begin() == "..") {
            std::fprintf(stderr, "a link leads outside the destination: %s\n", it->path().c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& where = scratch();
    fs::remove_all(where.sandbox);
    fs::create_directories(where.destination);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fs::remove(where.archive);
    if (input.starts_with("PK"))
        std::ofstream(where.archive, std::ios::binary | std::ios::trunc).write(input.data(), input.size());
    else
        write_described_archive(where.archive, input);
    (void)kestrun::versions::unpack_zip_safely(where.archive, where.destination);
    check_nothing_outside(where);
    check_links_inside(where.destination);
    return 0;
}
