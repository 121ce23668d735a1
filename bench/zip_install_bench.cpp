// Installing a large build from a .zip file against `unzip -q` and `bsdtar -xf` of the same archive, side by
// side in each iteration: the launcher's unpacker alone, and the whole install (unpack, checks, runtime probe,
// move). The archive is shaped like a real build: a few thousand files in nested folders, most of the bytes
// compressed already and stored, the rest deflated. Each ratio is the launcher's time over the tool's: below
// 1 the launcher was faster. Wall-clock ratios suffer when the machine is busy; the CPU-time ratios less so.
// A reinstall over the build installed before, which it replaces, is timed on its own.

#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "versions/zip_install.hpp"
#include "versions/zip_unpack.hpp"

#include "timing.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <random>

namespace {

using namespace kestrun;
using bench::seconds_of;

constexpr int areas = 24;
constexpr int kinds = 4;
constexpr int files_per_folder = 40; // 3,840 data files in all
constexpr std::size_t total_data_size = 204u << 20;
constexpr std::size_t smallest_file = 256;

// Words with a random byte now and then: deflate shrinks this about 3:1, as it does game data that is not
// compressed already.
std::string compressible_data(std::mt19937& random, std::size_t size)
{
    static const char* words[] = {"mesh", "texture", "level", "04", "audio", "bank", "0x1f", "collision", "\x01\x02"};
    std::string data;
    while (data.size() < size) {
        data += words[random() % std::size(words)];
        if (random() % 2 == 0)
            data += static_cast<char>(random());
    }
    data.resize(size);
    return data;
}

// Compressed textures, sounds and videos: nothing left for deflate to find.
std::string incompressible_data(std::mt19937& random, std::size_t size)
{
    std::string data(size, '\0');
    for (auto& byte : data)
        byte = static_cast<char>(random());
    return data;
}

// File sizes spread over three orders of magnitude, as a build's are, scaled to the total.
std::vector<std::size_t> data_file_sizes(std::mt19937& random)
{
    std::uniform_real_distribution<double> magnitude(0, 3);
    std::vector<double> weights(areas * kinds * files_per_folder);
    double sum = 0;
    for (auto& weight : weights)
        sum += weight = std::pow(10.0, magnitude(random));
    std::vector<std::size_t> sizes;
    for (auto weight : weights)
        sizes.push_back(std::max(smallest_file, static_cast<std::size_t>(weight / sum * total_data_size)));
    return sizes;
}

// The mock build with the data files beside it; five files in eight are stored.
const fs::path& archive()
{
    static test::TempDir folder;
    static const fs::path zip = [] {
        auto tree = folder / "tree";
        test::copy_mock_build(tree);
        std::mt19937 random(7);
        auto sizes = data_file_sizes(random);
        std::size_t index = 0;
        for (int area = 0; area < areas; ++area) {
            for (int kind = 0; kind < kinds; ++kind) {
                auto data_folder = tree / "data" / fmt::format("area{:02}", area) / fmt::format("kind{}", kind);
                fs::create_directories(data_folder);
                for (int file = 0; file < files_per_folder; ++file, ++index) {
                    bool stored = index % 8 < 5;
                    auto name = fmt::format("file{:04}.{}", index, stored ? "pak" : "bin");
                    test::write_text(data_folder / name, stored ? incompressible_data(random, sizes[index])
                                                                : compressible_data(random, sizes[index]));
                }
            }
        }
        auto file = folder / "big-build.zip";
        test::zip_folder(tree, file, "", [](const fs::path& path) { return path.extension() == ".pak"; });
        fs::remove_all(tree);
        return file;
    }();
    return zip;
}

struct Times {
    double wall = 0;
    double cpu = 0;

    Times& operator+=(const Times& other)
    {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

// This process's CPU time and that of its children reaped so far: a tool runs as a child, and so does the
// runtime probe of an install.
double cpu_seconds()
{
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return total;
}

// Written data of the run before is flushed first, so that no run pays for another's writeback.
Times measure(const std::function<void()>& work)
{
    ::sync();
    auto cpu_before = cpu_seconds();
    auto wall = seconds_of(work);
    return {wall, cpu_seconds() - cpu_before};
}

Times run_tool(const std::string& program, std::vector<std::string> arguments)
{
    return measure([&] { bench::run_tool(program, std::move(arguments)); });
}

void compare_with_tools(benchmark::State& state, const std::function<void(const fs::path&)>& ours)
{
    const auto& zip = archive();
    Times our_times, unzip_times, bsdtar_times;
    for (auto _ : state) {
        test::TempDir target;
        unzip_times += run_tool("/usr/bin/unzip", {"-q", zip.string(), "-d", (target / "unzip").string()});
        fs::create_directories(target / "bsdtar");
        bsdtar_times += run_tool("/usr/bin/bsdtar", {"-xf", zip.string(), "-C", (target / "bsdtar").string()});
        fs::create_directories(target / "ours");
        auto times = measure([&] { ours(target / "ours"); });
        our_times += times;
        state.SetIterationTime(times.wall);
    }
    auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * our_times.wall / iterations;
    state.counters["unzip_ms"] = 1000 * unzip_times.wall / iterations;
    state.counters["bsdtar_ms"] = 1000 * bsdtar_times.wall / iterations;
    state.counters["ours_over_unzip"] = our_times.wall / unzip_times.wall;
    state.counters["ours_over_bsdtar"] = our_times.wall / bsdtar_times.wall;
    state.counters["cpu_ours_over_unzip"] = our_times.cpu / unzip_times.cpu;
    state.counters["cpu_ours_over_bsdtar"] = our_times.cpu / bsdtar_times.cpu;
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(zip)) / (1 << 20);
}

void unpack_vs_tools(benchmark::State& state)
{
    compare_with_tools(state, [](const fs::path& folder) {
        if (!versions::unpack_zip_safely(archive(), folder))
            std::abort();
    });
}

void install_into(const fs::path& target)
{
    if (!versions::install_build_zip(archive(), VersionSource::Development, target, {}, {}))
        std::abort();
}

void install_vs_tools(benchmark::State& state) { compare_with_tools(state, install_into); }

// The same install over the build it installed before, which it replaces: the old build's removal included. A
// reinstall that flushes the new build before it removes the old one answers later than one that leaves the
// writing to the kernel, so each is also timed to the moment its data is on disk (the install, then sync).
void reinstall_over_existing(benchmark::State& state)
{
    test::TempDir target;
    install_into(target.path());
    Times total;
    double on_disk = 0;
    for (auto _ : state) {
        auto times = measure([&] { install_into(target.path()); });
        on_disk += times.wall + seconds_of([] { ::sync(); });
        total += times;
        state.SetIterationTime(times.wall);
    }
    auto iterations = static_cast<double>(state.iterations());
    state.counters["reinstall_ms"] = 1000 * total.wall / iterations;
    state.counters["on_disk_ms"] = 1000 * on_disk / iterations;
    state.counters["cpu_ms"] = 1000 * total.cpu / iterations;
}

BENCHMARK(unpack_vs_tools)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(install_vs_tools)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(reinstall_over_existing)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
