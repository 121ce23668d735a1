// Installing a large build from a .zip file against `unzip -q` of the same archive: the launcher's
// unpacker alone, and the whole install (unpack, checks, runtime probe, move). A ratio above 1 means
// the launcher was faster than unzip.

#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "versions/zip_install.hpp"
#include "versions/zip_unpack.hpp"

#include "timing.hpp"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <random>

namespace {

using namespace kestrun;
using bench::seconds_of;

constexpr int data_files = 400;
constexpr std::size_t data_file_size = 512 * 1024;

// Text that deflate shrinks about as much as game data: words drawn at random.
std::string game_like_data(std::mt19937& random)
{
    static const char* words[] = {"mesh", "texture", "level", "04", "audio", "bank", "0x1f", "collision", "\x01\x02"};
    std::string data;
    while (data.size() < data_file_size)
        data += words[random() % std::size(words)];
    data.resize(data_file_size);
    return data;
}

// The mock build with 200 MiB of data files beside it, deflated.
const fs::path& archive()
{
    static test::TempDir folder;
    static const fs::path zip = [] {
        auto tree = folder / "tree";
        test::copy_mock_build(tree);
        std::mt19937 random(7);
        for (int i = 0; i < data_files; ++i)
            test::write_text(tree / "data" / ("file" + std::to_string(i) + ".bin"), game_like_data(random));
        auto file = folder / "big-build.zip";
        test::zip_folder(tree, file);
        return file;
    }();
    return zip;
}

void compare_with_unzip(benchmark::State& state, const std::function<void(const fs::path&)>& ours)
{
    const auto& zip = archive();
    double our_seconds = 0;
    double unzip_seconds = 0;
    for (auto _ : state) {
        test::TempDir target;
        unzip_seconds += seconds_of([&] {
            bench::run_tool("/usr/bin/unzip", {"-q", zip.string(), "-d", (target / "unzip").string()});
        });
        fs::create_directories(target / "ours");
        auto seconds = seconds_of([&] { ours(target / "ours"); });
        our_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * our_seconds / iterations;
    state.counters["unzip_ms"] = 1000 * unzip_seconds / iterations;
    state.counters["unzip_over_ours"] = unzip_seconds / our_seconds;
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(zip)) / (1 << 20);
}

void unpack_vs_unzip(benchmark::State& state)
{
    compare_with_unzip(state, [](const fs::path& folder) {
        if (!versions::unpack_zip_safely(archive(), folder))
            std::abort();
    });
}

void install_vs_unzip(benchmark::State& state)
{
    compare_with_unzip(state, [](const fs::path& folder) {
        if (!versions::install_build_zip(archive(), VersionSource::Development, folder, {}, {}))
            std::abort();
    });
}

BENCHMARK(unpack_vs_unzip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(install_vs_unzip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
