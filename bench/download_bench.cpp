// An official download of a 200 MiB asset through download_official against `curl` fetching the same
// asset from the same local HTTPS server, and whether the launcher's memory grows with the asset.
// The asset is no zip, so the install after the download fails at once and the time is the download's.

#include "core/app.hpp"
#include "core/app_state.hpp"
#include "github/download.hpp"
#include "support/https_server.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

#include "timing.hpp"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using namespace kestrun;
using bench::seconds_of;

constexpr std::uint64_t asset_size = 200ull << 20;
const std::string asset_path = "/assets/kestrun-nr1-linux-x86_64.zip";

// A line of /proc/self/status in KiB: VmRSS now, VmHWM the peak so far.
long status_kib(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key))
            return std::atol(line.c_str() + key.size());
    return 0;
}

void download_vs_curl(benchmark::State& state)
{
    test::HttpsServer server;
    json::Json asset = {{"name", "kestrun-nr1-linux-x86_64.zip"},
                        {"size", asset_size},
                        {"browser_download_url", server.url(asset_path)}};
    json::Json releases = json::Json::array({{{"tag_name", "0.4.0"}, {"assets", {asset}}}});
    server.set_routes({{"/repos/kestrun-builds/kestrun/releases?per_page=50", {{"body", releases.dump()}}},
                       {asset_path, {{"zeros", asset_size}}}});

    test::TempDir root;
    std::size_t events = 0;
    test::RecordingHost host(
        [&](const json::Json& line) { events += line.value("event", "") == "download://progress"; });
    auto config = app::build_static_config();
    config.github_api_base = server.base();
    config.extra_ca_file = server.ca_file();
    App app(host, config);
    app.register_state(std::make_unique<AppState>(root.path(), root.path(), Settings{}));
    commands::Arguments args("download_official", R"({"game":"nr1","version":"0.4.0"})");

    double our_seconds = 0;
    double curl_seconds = 0;
    long peak_before = status_kib("VmHWM:");
    long peak_after_first = 0;
    // curl trusts what the launcher trusts: the system's bundle and the server's authority. Loading the
    // bundle is a good part of a request's cost, for both.
    test::TempDir scratch_ca;
    auto trusted = scratch_ca / "trusted.pem";
    test::write_text(trusted,
                     test::read_text("/etc/ssl/certs/ca-certificates.crt") + test::read_text(server.ca_file()));

    bool curl_first = true;
    for (auto _ : state) {
        test::TempDir scratch;
        auto with_curl = [&] {
            curl_seconds += seconds_of([&] {
                bench::run_tool("/usr/bin/curl", {"-s", "--cacert", trusted.string(), "-o",
                                                  (scratch / "curl.out").string(), server.url(asset_path)});
            });
        };
        // Taking turns at going first keeps a warmer page cache or server from favouring either side.
        if (curl_first)
            with_curl();
        auto seconds = seconds_of([&] {
            // The download itself succeeds; only the install of the zeros is refused.
            auto answer = github::download_official(app, args);
            if (answer || answer.error().find("is not a readable zip file") == std::string::npos)
                state.SkipWithError(answer ? "the zeros installed" : answer.error().c_str());
        });
        if (!curl_first)
            with_curl();
        curl_first = !curl_first;
        our_seconds += seconds;
        state.SetIterationTime(seconds);
        if (!peak_after_first)
            peak_after_first = status_kib("VmHWM:");
    }
    auto mebibytes = static_cast<double>(asset_size) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["ours_MiB_per_s"] = mebibytes / our_seconds;
    state.counters["curl_MiB_per_s"] = mebibytes / curl_seconds;
    state.counters["ours_over_curl"] = curl_seconds / our_seconds;
    state.counters["events_per_download"] = static_cast<double>(events) / static_cast<double>(state.iterations());
    // The first download sets up the client's libraries; every later one must add nothing to the peak.
    state.counters["first_peak_growth_KiB"] = static_cast<double>(peak_after_first - peak_before);
    state.counters["later_peak_growth_KiB"] = static_cast<double>(status_kib("VmHWM:") - peak_after_first);
}

BENCHMARK(download_vs_curl)->Unit(benchmark::kMillisecond)->Iterations(12)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
