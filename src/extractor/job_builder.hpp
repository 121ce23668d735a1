#pragma once

#include "core/app_state.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrun::extractor {

// What an export job writes, as the page asked for it.
struct ExportRequest {
    std::string to;
    std::vector<std::string> what;
};

// Everything one extractor job needs, fixed when it starts.
struct JobSpec {
    std::string game;
    fs::path extractor;
    fs::path build_dir;
    fs::path data_root;
    fs::path data_dir;
    fs::path staging_dir;
    fs::path logs_dir;
    std::optional<std::string> iso;
    std::optional<ExportRequest> export_request;
    bool ntsc_only = false;
    JobKind kind = JobKind::Extract;
};

// Checks the game and its chosen build and takes the paths and the settings of the moment.
Result<JobSpec> build_job_spec(AppState& state, std::string_view game, JobKind kind, std::optional<std::string> iso);

// The extractor's command line after its program name.
std::vector<std::string> extractor_args(const JobSpec& spec);

} // namespace kestrun::extractor
