#pragma once

#include "core/settings.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrun::versions {

inline constexpr const char* manifest_file = "kestrun-manifest.json";

// kestrun-manifest.json at the top of every game build.
struct Manifest {
    std::uint32_t schema;
    std::string name;
    std::string version;
    std::string game;
    std::string runtime;
    std::string extractor;
    std::vector<std::string> supported_discs;
    std::uint32_t data_format;

    static Manifest decode(const json::Value& value);
};

json::Json manifest_json(const Manifest& manifest);

// The runtime's answer to --version-json.
struct RuntimeVersion {
    std::string name;
    std::string version;
    std::string game;
    std::uint32_t data_format;

    static RuntimeVersion decode(const json::Value& value);
};

json::Json runtime_version_json(const RuntimeVersion& runtime);

// A build whose manifest passed its checks and whose two executables exist.
struct ResolvedBuild {
    VersionRef ref;
    fs::path dir;
    Manifest manifest;
    fs::path runtime;
    fs::path extractor;
};

Result<Manifest> read_manifest(const fs::path& folder);
Result<ResolvedBuild> load_build(const VersionRef& ref, const fs::path& folder);
Result<ResolvedBuild> resolve_chosen_build(const fs::path& data_root, const Settings& settings, std::string_view game);

} // namespace kestrun::versions
