#include "support/headless.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

class RecordFiles : public ::testing::Test {
protected:
    TempDir home;
    fs::path data = home / ".local/share/kestrun";
    std::map<std::string, std::optional<std::string>> env{{"HOME", home.path().string()},
                                                          {"XDG_DATA_HOME", std::nullopt}};
};

// A folder standing where a record file should be is a file that cannot be read, never empty text.
TEST_F(RecordFiles, AFolderInPlaceOfTheFileIsAFileThatCannotBeRead)
{
    struct Case {
        fs::path folder;
        json::Json request;
        std::function<void(const json::Json& answer)> check;
        std::string settings = ""; // the settings file, when the case needs one
    };
    const Case cases[] = {
        {data / "settings/launcher.json", request(1, "get_snapshot"),
         [](const json::Json& snapshot) { EXPECT_EQ(snapshot["settings"]["schema"], 2); }},
        {data / "location.json", request(1, "get_snapshot"),
         [&](const json::Json& snapshot) { EXPECT_EQ(snapshot["data_root"], data.string()); }},
        {data / "versions/official/nr1-1.0/kestrun-manifest.json", request(1, "get_snapshot"),
         [&](const json::Json& snapshot) {
             EXPECT_EQ(snapshot["actives"]["nr1"]["problem"],
                       "No kestrun-manifest.json in " + (data / "versions/official/nr1-1.0").string());
         },
         R"({"active_versions":{"nr1":{"source":"official","id":"nr1-1.0"}}})"},
        {data / "games/nr1/data/extract-info.json", request(1, "game_status", {{"game", "nr1"}}),
         [](const json::Json& status) {
             EXPECT_EQ(status["installed"], false);
             EXPECT_EQ(status["info"], nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.filename().string());
        fs::remove_all(home.path());
        fs::create_directories(c.folder);
        if (!c.settings.empty())
            write_text(data / "settings/launcher.json", c.settings);
        auto run = run_headless({c.request}, env);
        c.check(run.ok(1));
        EXPECT_EQ(run.stderr_text, "");
    }
}

} // namespace
} // namespace kestrun::test
