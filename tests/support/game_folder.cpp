/*
 * Builds a throwaway data folder for nr1 plus the scripted builds, ownership changes and process
 * checks that tests run the driver against. GameFolder holds two temporary folders, one for the
 * data root with its settings file and one for the fake disc image, and points the settings at a
 * build. install runs a real extraction through run_headless and asserts on its single finished
 * event. The free functions write shell-script builds, hand folders to uid 65534, start detached
 * Python helpers and scan /proc.
 */
#include "support/game_folder.hpp"

#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kestrun::test {

namespace fs = std::filesystem;

// m_scratch is declared before m_iso, so it already exists when m_iso is built from it.
GameFolder::GameFolder() : m_iso(m_scratch / "disc.iso")
{
    write_text(m_iso, "");
    choose_build(fs::path(source_dir) / "dev/mock");
}

void GameFolder::choose_build(const fs::path& build, bool ntsc_only)
{
    // nr1's active version becomes a development build whose id is the build path, and that path
    // is also the only dev_versions entry.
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
    // A failed ASSERT returns from install early, leaving `message` untouched.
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
    // Adding owner_all makes both scripts executable by their owner.
    for (auto program : {"bin/extract", "bin/run"})
        fs::permissions(folder / program, fs::perms::owner_all, fs::perm_options::add);
}

Env env_for_nobody(const GameFolder& folder)
{
    auto home = folder / "home";
    fs::create_directories(home);
    for (const auto& top : {folder.root(), folder.iso().parent_path()}) {
        // lchown changes symlinks themselves, not their targets.
        EXPECT_EQ(::lchown(top.c_str(), 65534, 65534), 0) << top;
        for (const auto& entry : fs::recursive_directory_iterator(top))
            EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
    return folder.env({{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "xdg").string()}});
}

std::string start_detached_helpers(const fs::path& build, const std::string& statements)
{
    // The setsid helper closes every descriptor from 0 to 65535 first; each helper then creates
    // "<kind>-started" in its working folder.
    write_text(build / "bin/helper.py", "import os, sys, time\n"
                                        "if sys.argv[1] == 'setsid':\n"
                                        "    os.closerange(0, 65536)\n"
                                        "open(sys.argv[1] + '-started', 'w').close()\n" +
                                            statements + "\n");
    // The extractor's $5 is passed on as sys.argv[2]; the loop polls every 50 ms until both marker
    // files exist.
    return "/usr/bin/python3 -c 'import subprocess, sys; subprocess.Popen([sys.executable, sys.argv[1], \"python\", "
           "sys.argv[2]], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)' "
           "\"$PWD/bin/helper.py\" \"$5\"\n"
           "setsid /usr/bin/python3 \"$PWD/bin/helper.py\" setsid \"$5\" </dev/null >/dev/null 2>&1 &\n"
           "while [ ! -e python-started ] || [ ! -e setsid-started ]; do sleep 0.05; done\n";
}

bool process_with_argument_runs(const std::string& text)
{
    std::error_code error;
    // A cmdline that cannot be read gives empty text and matches nothing; arguments in it are
    // separated by NUL bytes.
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
