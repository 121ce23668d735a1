#include "versions/zip_install.hpp"

#include "core/files.hpp"
#include "core/games.hpp"
#include "core/leftovers.hpp"
#include "core/text.hpp"
#include "versions/build_refs.hpp"
#include "versions/build_swap.hpp"
#include "versions/runtime_probe.hpp"
#include "versions/zip_unpack.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace kestrun::versions {

namespace {

bool has_zip_name(const fs::path& zip)
{
    auto name = zip.filename();
    if (name.empty() || name == "..")
        return false;
    return ascii_lower(utf8_lossy(name.native())).ends_with(".zip");
}

bool has_manifest(const fs::path& folder)
{
    std::error_code ignored;
    return fs::is_regular_file(folder / manifest_file, ignored);
}

// The staging folder under the name this run holds: its tree is removed when the install ends, however it ends,
// and only then is the name let go.
class StagingFolder {
public:
    explicit StagingFolder(HeldName name) : m_name(std::move(name)) {}
    ~StagingFolder() { (void)remove_dir_all_if_present(m_name.path()); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const { return m_name.path(); }

private:
    HeldName m_name;
};

// Installs alone take from this counter, so that each install's staging folder, and each text that names it,
// keeps its number whatever else this run set aside.
std::atomic<std::uint32_t> install_counter = 0;

// Whatever stands at a staging name is not this run's: an ended run's staging folder that the sweep could not
// remove, or a folder the player keeps there (a development build added from inside the builds folder). The
// install takes the next number instead.
Result<HeldName> make_staging_folder(const fs::path& target)
{
    return take_hidden_name(
        target, install_tag, [] { return install_counter++; },
        [](const fs::path& staging) -> Result<bool> {
            if (::mkdir(staging.c_str(), 0777) == 0)
                return true;
            if (errno == EEXIST)
                return false;
            return fail(fmt::format("Could not create {}: {}", display_path(staging), os_error_text(errno)));
        });
}

Result<void> check_build_game(const Manifest& manifest, const std::optional<std::string>& expected_game)
{
    const auto& game = manifest.game;
    if (std::find(game_ids.begin(), game_ids.end(), game) == game_ids.end())
        return fail(fmt::format("This build is for \"{}\", a game this launcher does not know.", game));
    if (expected_game && game != *expected_game)
        return fail(fmt::format("This release is a build of {}, not {}.", game, *expected_game));
    return {};
}

// Adds 0755 to a program that lacks any execute bit; one that has all three is left as it is.
Result<void> make_executable(const fs::path& program)
{
    struct stat status {};
    if (::stat(program.c_str(), &status) != 0)
        return fail(os_error_text(errno));
    if ((status.st_mode & 0111) == 0111)
        return {};
    if (::chmod(program.c_str(), (status.st_mode & 07777) | 0755) != 0)
        return fail(os_error_text(errno));
    return {};
}

} // namespace

Result<InstalledBuild> install_build_zip(const fs::path& zip, VersionSource source, const fs::path& data_root,
                                         const std::optional<std::string>& label,
                                         const std::optional<std::string>& expected_game)
{
    if (!has_zip_name(zip))
        return fail("Choose a Kestrun build .zip file.");
    auto target = builds_folder(data_root, source);
    TRY(create_folder(target, data_root));
    StagingFolder staging(TRY(make_staging_folder(target)));
    const auto& staging_path = staging.path();

    TRY(unpack_zip_safely(zip, staging_path));
    auto build_folder = TRY(find_build_root(staging_path));
    auto manifest = TRY(read_manifest(build_folder));
    TRY(check_build_game(manifest, expected_game));
    auto id = fmt::format("{}-{}", manifest.game, label.value_or(manifest.version));
    if (!is_valid_version_id(id))
        return fail(fmt::format("\"{}\" can't be used as a version folder name.", id));
    VersionRef ref{source, id};
    auto prepared = TRY(prepare_unpacked_build(ref, build_folder));
    auto final_folder = target / id;
    TRY(move_build_into_place(build_folder, final_folder));
    return InstalledBuild{std::move(ref), std::move(final_folder), std::move(prepared.build.manifest),
                          std::move(prepared.runtime)};
}

Result<fs::path> find_build_root(const fs::path& folder)
{
    if (has_manifest(folder))
        return folder;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return fail(error.message());
    std::optional<fs::path> only_folder;
    int folders = 0;
    for (; entries != fs::directory_iterator() && !error; entries.increment(error)) {
        std::error_code unreadable;
        // The entry's own type decides: a link to a folder is no folder of the archive.
        if (entries->symlink_status(unreadable).type() == fs::file_type::directory && !unreadable) {
            ++folders;
            only_folder = entries->path();
        }
    }
    if (folders == 1 && has_manifest(*only_folder))
        return *only_folder;
    return fail(fmt::format("This archive is not a Kestrun build: there is no {} at its top level.", manifest_file));
}

Result<PreparedBuild> prepare_unpacked_build(const VersionRef& ref, const fs::path& folder)
{
    auto build = TRY(load_build(ref, folder));
    TRY(make_executable(build.runtime));
    TRY(make_executable(build.extractor));
    auto runtime = TRY(probe_runtime(build));
    return PreparedBuild{std::move(build), std::move(runtime)};
}

} // namespace kestrun::versions
