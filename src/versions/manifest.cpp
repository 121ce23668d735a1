/*
 * Decodes and writes the manifest and runtime-version records and checks the manifest's rules.
 * read_manifest reads, decodes and checks the rules. load_build adds the two executable files, and
 * resolve_chosen_build adds the game's choice in the settings. Each layer returns the first error
 * it meets.
 */
#include "versions/manifest.hpp"

#include "core/text.hpp"
#include "versions/build_refs.hpp"

#include <fmt/format.h>

namespace kestrun::versions {

Manifest Manifest::decode(const json::Value& value)
{
    json::Fields fields(
        value, "Manifest",
        {"schema", "name", "version", "game", "runtime", "extractor", "supported_discs", "data_format"});
    // The values are listed in the order of Manifest's members, since the braces fill them by
    // position.
    return {fields.required<std::uint32_t>("schema"),
            fields.required<std::string>("name"),
            fields.required<std::string>("version"),
            fields.required<std::string>("game"),
            fields.required<std::string>("runtime"),
            fields.required<std::string>("extractor"),
            fields.required<std::vector<std::string>>("supported_discs"),
            fields.required<std::uint32_t>("data_format")};
}

json::Json manifest_json(const Manifest& manifest)
{
    // The keys match the ones decode reads, so a written manifest decodes again.
    return {{"schema", manifest.schema},
            {"name", manifest.name},
            {"version", manifest.version},
            {"game", manifest.game},
            {"runtime", manifest.runtime},
            {"extractor", manifest.extractor},
            {"supported_discs", manifest.supported_discs},
            {"data_format", manifest.data_format}};
}

RuntimeVersion RuntimeVersion::decode(const json::Value& value)
{
    json::Fields fields(value, "RuntimeVersion", {"name", "version", "game", "data_format"});
    return {fields.required<std::string>("name"), fields.required<std::string>("version"),
            fields.required<std::string>("game"), fields.required<std::uint32_t>("data_format")};
}

json::Json runtime_version_json(const RuntimeVersion& runtime)
{
    return {{"name", runtime.name},
            {"version", runtime.version},
            {"game", runtime.game},
            {"data_format", runtime.data_format}};
}

namespace {

// The relative-path rule: not absolute, and no ".." component.
bool is_inside_build(std::string_view value)
{
    // The check works on the text alone. "bin/../run" fails on its ".." component, "bin/./run"
    // passes, and no link on disk is looked at.
    if (value.starts_with('/'))
        return false;
    for (const auto& part : fs::path(value))
        if (part == "..")
            return false;
    return true;
}

Result<void> check_not_empty(std::string_view key, std::string_view value)
{
    // A value of only whitespace, such as "  ", counts as empty.
    if (trim_unicode(value).empty())
        return fail(fmt::format("{}: \"{}\" is empty", manifest_file, key));
    return {};
}

Result<void> check_executable_path(std::string_view key, std::string_view value)
{
    TRY(check_not_empty(key, value));
    if (!is_inside_build(value))
        return fail(fmt::format("{}: \"{}\" must be a relative path inside the version folder (got \"{}\")",
                                manifest_file, key, value));
    return {};
}

Result<void> check_rules(const Manifest& manifest)
{
    // Only schema 1 passes; a higher or lower number is refused.
    if (manifest.schema != 1)
        return fail(fmt::format("{} uses schema {}; this launcher understands schema {}. Update the launcher.",
                                manifest_file, manifest.schema, 1));
    if (manifest.name != "kestrun")
        return fail(fmt::format("{} is for \"{}\", not kestrun", manifest_file, manifest.name));
    // The rules run in this order, and only the first failure is reported.
    TRY(check_not_empty("version", manifest.version));
    TRY(check_not_empty("game", manifest.game));
    TRY(check_executable_path("runtime", manifest.runtime));
    return check_executable_path("extractor", manifest.extractor);
}

Result<void> check_regular_file(std::string_view what, const fs::path& file)
{
    std::error_code error;
    // The error code is ignored: any failure to examine the file reads as not found.
    if (!fs::is_regular_file(file, error))
        return fail(fmt::format("{} not found at {}", what, display_path(file)));
    return {};
}

} // namespace

Result<Manifest> read_manifest(const fs::path& folder)
{
    // A missing or unreadable file and text that is not UTF-8 all give the same message.
    auto text = read_file(folder / manifest_file);
    if (!text || !is_utf8(*text))
        return fail(fmt::format("No {} in {}", manifest_file, display_path(folder)));
    auto manifest = json::read_record<Manifest>(*text);
    if (!manifest)
        return fail(fmt::format("{} is not valid: {}", manifest_file, manifest.error()));
    TRY(check_rules(*manifest));
    return manifest;
}

Result<ResolvedBuild> load_build(const VersionRef& ref, const fs::path& folder)
{
    auto manifest = TRY(read_manifest(folder));
    // The rules have made both paths relative, so joining keeps them under the folder.
    auto runtime = folder / manifest.runtime;
    auto extractor = folder / manifest.extractor;
    TRY(check_regular_file("Game runtime", runtime));
    TRY(check_regular_file("Extractor", extractor));
    return ResolvedBuild{ref, folder, std::move(manifest), std::move(runtime), std::move(extractor)};
}

Result<ResolvedBuild> resolve_chosen_build(const fs::path& data_root, const Settings& settings, std::string_view game)
{
    auto chosen = settings.active_versions.find(std::string(game));
    if (chosen == settings.active_versions.end())
        return fail("No version is chosen for this game. Pick one above the Play button.");
    // This fails when a chosen user folder is no longer listed in dev_versions.
    auto folder = TRY(version_dir(data_root, settings.dev_versions, chosen->second));
    auto build = TRY(load_build(chosen->second, folder));
    // A build chosen for one game is refused when its manifest names another.
    if (build.manifest.game != game)
        return fail(fmt::format("The chosen version is for {}, not {}.", build.manifest.game, game));
    return build;
}

} // namespace kestrun::versions
