// An extractor that prints 200,000 progress lines as fast as it can, run as a job through the
// dispatcher: how many lines a second the job thread takes in, how few reach the page, and whether
// the launcher's memory grows with the output.

#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace kestrun;

constexpr int flood_lines = 200000;

// Resident memory of this process in KiB.
long resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

// A build whose extractor only copies a prepared flood to its output, so the launcher's side is
// what is measured.
fs::path make_cat_build(const fs::path& folder)
{
    std::string flood;
    for (int i = 1; i <= flood_lines; ++i)
        flood += fmt::format(R"({{"type":"progress","stage":"verify","done":{},"total":{},"file":"flood/{:06}.bin"}})"
                             "\n",
                             i, flood_lines, i);
    test::write_text(folder / "flood.jsonl", flood);
    test::write_text(folder / "kestrun-manifest.json",
                     R"({"schema":1,"name":"kestrun","version":"1.0","game":"nr1","runtime":"bin/run",)"
                     R"("extractor":"bin/extract","supported_discs":[],"data_format":1})");
    test::write_text(folder / "bin/run", "#!/bin/sh\n");
    test::write_text(folder / "bin/extract", "#!/bin/sh\nexec cat flood.jsonl\n");
    for (auto program : {"bin/run", "bin/extract"})
        fs::permissions(folder / program, fs::perms::owner_all, fs::perm_options::add);
    return folder;
}

void run_flood(benchmark::State& state, const fs::path& build, const char* command)
{
    test::TempDir root;
    test::write_text(root / "games/nr1/data/extract-info.json",
                     R"({"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0})");
    test::write_text(root / "disc.iso", "");
    std::size_t events = 0;
    std::size_t finished_ok = 0;
    test::RecordingHost host([&](const json::Json& line) {
        if (line.value("event", "") == "extractor://event")
            ++events;
        if (line.value("event", "") == "extractor://finished")
            finished_ok += line["payload"]["status"] == "ok";
    });
    App app(host, app::build_static_config());
    Settings settings;
    settings.active_versions["nr1"] = {VersionSource::Development, build.string()};
    settings.dev_versions.push_back({build.string()});
    app.register_state(std::make_unique<AppState>(root.path(), root.path(), settings));
    auto args = json::Json{{"game", "nr1"}, {"iso", (root / "disc.iso").string()}}.dump();

    long warm_kib = 0;
    for (auto _ : state) {
        commands::CommandCall call{command, args, [](commands::Answer) {}};
        commands::invoke_handler(app, call);
        app.threads().wait_idle();
        if (warm_kib == 0)
            warm_kib = resident_kib();
    }
    if (finished_ok != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a job did not end well");
    state.counters["lines"] = benchmark::Counter(double(flood_lines) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["events_per_job"] = double(events) / state.iterations();
    state.counters["rss_growth_kib"] = double(resident_kib() - warm_kib);
}

// The launcher alone: the flood comes from cat.
void flood_from_cat(benchmark::State& state)
{
    test::TempDir folder;
    run_flood(state, make_cat_build(folder.path()), "start_verify");
}

// The mock build's own flood mode, written by awk, during a whole extraction.
void flood_from_mock_extractor(benchmark::State& state)
{
    ::setenv("MOCK_EXTRACTOR_FLOOD", std::to_string(flood_lines).c_str(), 1);
    run_flood(state, fs::path(test::source_dir) / "dev/mock", "start_extract");
    ::unsetenv("MOCK_EXTRACTOR_FLOOD");
}

BENCHMARK(flood_from_cat)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(flood_from_mock_extractor)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
