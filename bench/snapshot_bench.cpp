// get_snapshot and list_versions with 50 builds on disk, through the dispatcher as the page calls them.

#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace kestrun;

// Fifty builds are enough to make each call's cost grow with the build count, and the per_build
// counter below divides by this same number.
constexpr int build_count = 50;

// Every folder is named nr1-1.i.0, but its manifest names game nr(1 + i % 4). For example, i = 5
// gives folder nr1-1.5.0 whose manifest says nr2. The four games then each own about a quarter of
// the builds. The two programs are empty files, which is enough for them to exist on disk.
void make_builds(const fs::path& root)
{
    for (int i = 0; i < build_count; ++i) {
        auto folder = root / "versions/official" / fmt::format("nr1-1.{}.0", i);
        test::write_text(
            folder / "kestrun-manifest.json",
            fmt::format(R"({{"schema":1,"name":"kestrun","version":"1.{}.0","game":"nr{}","runtime":"bin/game",)"
                        R"("extractor":"bin/extract","supported_discs":["VQXA_401.17"],"data_format":3}})",
                        i, 1 + i % 4));
        test::write_text(folder / "bin/game", "");
        test::write_text(folder / "bin/extract", "");
    }
}

// The app, builds and settings are made once, before timing starts. Each iteration then sends the
// same command with "{}" arguments through invoke_handler, the way the page does.
void call(benchmark::State& state, const char* command)
{
    test::TempDir root;
    make_builds(root.path());
    test::RecordingHost host([](const json::Json&) {});
    App app(host, app::build_static_config());
    Settings settings;
    settings.active_versions["nr1"] = {VersionSource::Official, "nr1-1.0.0"};
    // nr1-1.1.0 has i = 1, so its manifest names nr2; likewise nr1-1.0.0 names nr1. Each active
    // version therefore points at a build of its own game.
    settings.active_versions["nr2"] = {VersionSource::Official, "nr1-1.1.0"};
    app.register_state(std::make_unique<AppState>(root.path(), root.path(), settings));

    std::size_t answered = 0;
    for (auto _ : state) {
        commands::CommandCall request{command, "{}", [&](commands::Answer answer) {
                                          // Only answers marked ok are counted, and the text is
                                          // kept so the work that built it cannot be optimised
                                          // away.
                                          answered += answer.ok;
                                          benchmark::DoNotOptimize(answer.text);
                                      }};
        commands::invoke_handler(app, request);
    }
    // Fewer ok answers than iterations means at least one call failed, so the timing would not be
    // comparable.
    if (answered != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a call was refused");
    // Seconds of wall time per build listed, shown by the counter as a time per build.
    state.counters["per_build"] = benchmark::Counter(static_cast<double>(state.iterations()) * build_count,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both benchmarks share one setup and differ only in the command name.
void get_snapshot(benchmark::State& state) { call(state, "get_snapshot"); }
void list_versions(benchmark::State& state) { call(state, "list_versions"); }

BENCHMARK(get_snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(list_versions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
