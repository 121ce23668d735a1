#pragma once

#include "support/headless.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrun::test {

// A data folder whose build for nr1 is chosen: the mock build of dev/mock unless a test picks its own.
class GameFolder {
public:
    GameFolder();

    const std::filesystem::path& root() const { return m_root.path(); }
    std::filesystem::path operator/(const std::string& name) const { return m_root / name; }
    std::filesystem::path data_dir() const { return m_root / "games/nr1/data"; }
    // An empty file that passes for a disc image.
    const std::filesystem::path& iso() const { return m_iso; }

    // Chooses another build folder for nr1 (written into the settings file).
    void choose_build(const std::filesystem::path& build, bool ntsc_only = false);
    // The environment of a run on this data folder, with the test's own additions.
    Env env(Env extra = {}) const;
    // Installs the game data by a real extraction with the chosen build; the job's final message goes to
    // `message` when one is given.
    void install(std::string* message = nullptr);

private:
    TempDir m_root;
    TempDir m_scratch;
    std::filesystem::path m_iso;
};

// Gives the data folder, its disc image and what lies in them (the builds a test made there) to the unprivileged
// user nobody, for a driver run as_nobody, and gives the environment of such a run, with a home of nobody's.
Env env_for_nobody(const GameFolder& folder);

// A build folder for nr1 whose extractor and runtime are the given shell scripts.
void make_script_build(const std::filesystem::path& folder, const std::string& extractor,
                       const std::string& runtime = "exit 0");

// Shell lines for the extractor of a build in the folder: they start two helpers that keep nothing of the
// extractor's, wait until both run, and go on. One is started by Python's subprocess, which closes every
// descriptor but the standard three (here the null device); the other runs in a session of its own (setsid) with
// every descriptor closed. Each runs the Python statements given, in the build folder, with sys.argv[1] its kind
// ("python" or "setsid") and sys.argv[2] the extractor's staging folder; its command line names
// <build>/bin/helper.py.
std::string start_detached_helpers(const std::filesystem::path& build, const std::string& statements);

// Whether some process still runs with this text in its command line.
bool process_with_argument_runs(const std::string& text);

} // namespace kestrun::test
