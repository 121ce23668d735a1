#include "support/game_folder.hpp"

#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestrun::test {

namespace fs = std::filesystem;

GameFolder::GameFolder() : m_iso(m_scratch / "disc.iso")
{
    write_text(m_iso, "");
    choose_build(fs::path(source_dir) / "dev/mock");
}

void GameFolder::choose_build(const fs::path& build, bool ntsc_only)
{
    json::Json settings{{"active_versions", {{"nr1", {{"source", "development"}, {"id", build.string()}}}}},
                        {"dev_versions", json::Json::array({{{"path", build.string()}}})},
                        {"ntsc_only", ntsc_only}};
    write_text(m_root / "settings/launcher.json", settings.dump());
}

Env GameFolder::env(Env extra) const
{
    extra["KESTRUN_DATA_ROOT"] = root().string();
    return extra;
}

void GameFolder::install(std::string* message)
{
    auto run = run_headless({request(1, "start_extract", {{"game", "nr1"}, {"iso", m_iso.string()}})}, env());
    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 1u) << run.stderr_text;
    ASSERT_EQ(finished[0]["status"], "ok") << finished[0].dump();
    if (message)
        *message = finished[0]["message"].get<std::string>();
}

void make_script_build(const fs::path& folder, const std::string& extractor, const std::string& runtime)
{
    write_text(folder / "kestrun-manifest.json",
               R"({"schema":1,"name":"kestrun","version":"9.9","game":"nr1","runtime":"bin/run",)"
               R"("extractor":"bin/extract","supported_discs":[],"data_format":1})");
    write_text(folder / "bin/extract", "#!/bin/sh\n" + extractor + "\n");
    write_text(folder / "bin/run", "#!/bin/sh\n" + runtime + "\n");
    for (auto program : {"bin/extract", "bin/run"})
        fs::permissions(folder / program, fs::perms::owner_all, fs::perm_options::add);
}

bool process_with_argument_runs(const std::string& text)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace kestrun::test
