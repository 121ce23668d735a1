/*
 * Checks how JSON records are read: settings, version refs, extractor events and extract info. For
 * the nesting limit it also covers the manifest, command arguments, the update feed and the
 * release list. Each fault names the problem and ends with the line and column where reading
 * stopped, so the tables compare whole strings. A record also reads from an array that fills
 * fields in order; unknown keys are ignored, a known key may not repeat, and nothing may follow
 * the value. Written events are checked for key order and for optionals that are left out.
 */
#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "extractor/formats.hpp"
#include "github/releases.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "updates/update_feed.hpp"
#include "versions/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kestrun {
namespace {

// One input and the exact fault it must produce; an empty fault means the text must read.
struct ReadCase {
    std::string text;
    std::string fault; // empty: reads
};

TEST(JsonRecords, SettingsFaultsNameTheProblemAndItsPlace)
{
    // Covers ignored unknown keys, duplicate and missing fields, case-sensitive variants, and u32
    // range and fractions. It also covers trailing text, an array form that is too long, the wrong
    // top-level type, and a byte-order mark, refused at the start and seen as a bad literal after
    // a space.
    const ReadCase cases[] = {
        {R"({})", ""},
        {R"({"unknown":[1,{"x":null}],"schema":1})", ""},
        {R"({"ntsc_only":true,"ntsc_only":false})", "duplicate field `ntsc_only` at line 1 column 35"},
        {"{\n  \"active_versions\": {\"nr1\": {\"source\": \"official\"}}\n}",
         "missing field `id` at line 2 column 51"},
        {R"({"active_versions":{"nr1":{"source":"Official","id":"a"}}})",
         "unknown variant `Official`, expected `official` or `development` at line 1 column 46"},
        {R"({"ntsc_only":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 19"},
        {R"({"schema":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {R"({"schema":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        {R"({"schema":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
        {R"({} x)", "trailing characters at line 1 column 4"},
        {R"([2,{},{},[],true,false,null,null,1])",
         "invalid length 9, expected fewer elements in array at line 1 column 35"},
        {R"("settings")", "invalid type: string \"settings\", expected struct Settings at line 1 column 10"},
        {R"({"dev_versions":[{"path":1}]})", "invalid type: integer `1`, expected a string at line 1 column 26"},
        {R"({"feeds":{"nr3":{}}, "official": null, "active_version": null})", ""},
        {"\xEF\xBB\xBF{}", "syntax error while parsing value - unexpected byte-order mark at line 1 column 1"},
        {" \xEF\xBB\xBF{}",
         "syntax error while parsing value - invalid literal; last read: ' \xEF\xBF\xBD' at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto read = json::read_record<Settings>(c.text);
        // On an unexpected success, "(read)" is compared instead, so the mismatch shows which way
        // the case went.
        if (c.fault.empty())
            EXPECT_TRUE(read.ok()) << c.text << ": " << (read ? "" : read.error());
        else
            EXPECT_EQ(read ? "(read)" : read.error(), c.fault) << c.text;
    }
}

TEST(JsonRecords, ArrayFormFillsFieldsInOrder)
{
    // In the array form the fifth element, true, fills ntsc_only, while minimize_while_playing,
    // not given, reads false.
    auto settings = json::read_record<Settings>(R"([2, {}, {}, [], true])");
    ASSERT_TRUE(settings.ok()) << settings.error();
    EXPECT_TRUE(settings->ntsc_only);
    EXPECT_FALSE(settings->minimize_while_playing);

    auto ref = json::read_record<VersionRef>(R"(["development", "nr1-1.0"])");
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(ref->source, VersionSource::Development);
    // The array form of VersionRef needs both of its two elements; a single one is a length fault.
    EXPECT_EQ(json::read_record<VersionRef>(R"(["official"])").error(),
              "invalid length 1, expected struct VersionRef with 2 elements at line 1 column 12");
}

TEST(JsonRecords, LaterMapKeyWinsButKnownFieldsMayNotRepeat)
{
    // Inside a map a repeated key replaces the earlier entry, so nr1 ends with id b; inside a
    // record a repeated field is an error instead.
    auto settings = json::read_record<Settings>(
        R"({"active_versions":{"nr1":{"source":"official","id":"a"},"nr1":{"source":"official","id":"b"}}})");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->active_versions.at("nr1").id, "b");
    EXPECT_FALSE(json::read_record<VersionRef>(R"({"source":"official","id":"a","id":"b"})").ok());
}

TEST(JsonRecords, ExtractorEvents)
{
    // The type tag may stand anywhere in the object, and optional strings refuse null. Error codes
    // are i32, so 2147483647 reads and 2147483648 does not. Only one event may stand in the text.
    const ReadCase cases[] = {
        {R"({"stage":"copy","type":"progress","done":1,"total":2,"extra":[1,2]})", ""},
        {R"({"type":"progress","stage":"copy","done":1,"total":2,"file":null})",
         "invalid type: null, expected a string at line 1 column 64"},
        {R"({"type":"Progress","stage":"copy","done":1,"total":2})",
         "unknown variant `Progress`, expected one of `progress`, `info`, `disc`, `error`, `done` at line 1 column 18"},
        {R"({"type":"progress","stage":"Copy","done":1,"total":2})",
         "unknown variant `Copy`, expected one of `identify`, `copy`, `verify`, `prepare`, `export` at line 1 column "
         "33"},
        {R"({"type":"progress","stage":"copy","done":1.0,"total":2})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 44"},
        {R"({"type":"error","code":-1,"message":"x"})", ""},
        {R"({"type":"error","code":2147483647,"message":"x"})", ""},
        {R"({"type":"error","code":2147483648,"message":"x"})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 33"},
        {R"({"type":"disc","serial":"A","region":"PAL","version":"1","supported":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 74"},
        {R"({"type":"done","elapsed_ms":5} {"type":"done","elapsed_ms":5})", "trailing characters at line 1 column 32"},
        {R"({"type":"info","type":"info","message":"x"})", "duplicate field `type` at line 1 column 28"},
        {"not json", "syntax error while parsing value - invalid literal; last read: 'no' at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto event = extractor::parse_extractor_event(c.text);
        if (c.fault.empty())
            EXPECT_TRUE(event.ok()) << c.text << ": " << (event ? "" : event.error());
        else
            EXPECT_EQ(event ? "(read)" : event.error(), c.fault) << c.text;
    }
}

TEST(JsonRecords, WrittenEventsKeepTheirKeyOrderAndDropAbsentOptionals)
{
    // Keys arrive in reverse but are written as type, stage, done, total; file is written as an
    // empty string, while disc's game, given as null, is left out below.
    auto progress = extractor::parse_extractor_event(R"({"total":2,"done":1,"stage":"copy","type":"progress"})");
    ASSERT_TRUE(progress.ok());
    EXPECT_EQ(extractor::extractor_event_json(*progress).dump(),
              R"({"type":"progress","stage":"copy","done":1,"total":2,"file":""})");
    auto disc = extractor::parse_extractor_event(
        R"({"type":"disc","serial":"VQXA_401.17","region":"NTSC-U","version":"1.00","supported":true,"game":null})");
    ASSERT_TRUE(disc.ok());
    EXPECT_EQ(extractor::extractor_event_json(*disc).dump(),
              R"({"type":"disc","serial":"VQXA_401.17","region":"NTSC-U","version":"1.00","supported":true})");
}

TEST(JsonRecords, ExtractInfo)
{
    auto info = extractor::parse_extract_info(
        "{\n \"bytes\": 10, \"files\": 2, \"extra\": {},\n \"ntsc_only\": false, \"extractor_version\": \"1\",\n"
        " \"data_format\": 3, \"disc\": \"VQXA_401.17\"\n}\n");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->data_format, 3u);
    // Extract info prefixes its fault with the file name; bytes is required, and a data_format
    // beyond u32 fails.
    EXPECT_EQ(extractor::parse_extract_info(
                  R"({"disc":"A","data_format":1,"extractor_version":"1","ntsc_only":false,"files":1})")
                  .error(),
              "extract-info.json is not valid: missing field `bytes` at line 1 column 80");
    EXPECT_FALSE(
        extractor::parse_extract_info(
            R"({"disc":"A","data_format":4294967296,"extractor_version":"1","ntsc_only":false,"files":1,"bytes":1})")
            .ok());
}

// depth opening brackets and then as many closing ones, so the value nests exactly depth levels.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every record kind, from a file, a peer or the page, is refused past the nesting limit with the
// place of the first bracket too many, and still reads at the limit itself.
TEST(JsonRecords, NestingPastTheLimitIsAFaultOfTheRecord)
{
    test::TempDir dir;
    test::RecordingHost host{[](const json::Json&) {}};
    // An App with state rooted in the temp dir is needed for the command-argument case, which goes
    // through the dispatcher.
    App app(host, app::build_static_config());
    app.register_state(std::make_unique<AppState>(dir.path(), dir.path(), Settings{}));

    struct Case {
        std::string kind;
        // Levels the surrounding record adds, taken off json::max_depth so that the whole text
        // nests exactly to the limit.
        std::size_t outer_depth; // of the record around the nested value
        std::function<std::string(const std::string& nested)> record;
        std::function<std::string(const std::string& text)> fault; // empty: read
        std::string expected;
    };
    // The rest of a valid manifest after the deep field, so only the nesting can make it fail.
    const std::string manifest_rest =
        R"("schema":1,"name":"kestrun","version":"1","game":"nr1","runtime":"a","extractor":"b","supported_discs":[],"data_format":1})";
    // A valid feed whose package key is this platform's, again so only the nesting can fail.
    const std::string feed_rest = R"("version":"0.4.0","published":"2026-05-01T12:00:00Z","packages":{")" +
                                  std::string(updates::platform_key()) + R"(":{"url":"https://x","signature":"s"}}})";
    const Case cases[] = {
        {"settings file", 1, [](const std::string& nested) { return R"({"deep":)" + nested + "}"; },
         [&](const std::string& text) {
             // Settings faults are not returned but printed to stderr with the path, and defaults
             // are used, so the captured stderr is the result.
             test::write_text(dir / "launcher.json", text);
             testing::internal::CaptureStderr();
             (void)read_settings_file(dir / "launcher.json");
             return testing::internal::GetCapturedStderr();
         },
         "[kestrun-launcher] " + (dir / "launcher.json").string() +
             " is unreadable (nested deeper than 512 levels at line 1 column 520); using defaults\n"},
        {"manifest", 1, [&](const std::string& nested) { return R"({"deep":)" + nested + "," + manifest_rest; },
         [&](const std::string& text) {
             test::write_text(dir / "kestrun-manifest.json", text);
             auto manifest = versions::read_manifest(dir.path());
             return manifest ? "" : manifest.error();
         },
         "kestrun-manifest.json is not valid: nested deeper than 512 levels at line 1 column 520"},
        {"bridge arguments", 1, [](const std::string& nested) { return R"({"deep":)" + nested + R"(,"value":true})"; },
         [&](const std::string& text) {
             std::string answer;
             // Calls set_ntsc_only with the text as its arguments; the answer callback keeps the
             // error text, or an empty string on success.
             commands::CommandCall call{"set_ntsc_only", text,
                                        [&](commands::Answer given) { answer = given.ok ? "" : given.text; }};
             EXPECT_TRUE(commands::invoke_handler(app, call));
             return answer;
         },
         "invalid args `value` for command `set_ntsc_only`: nested deeper than 512 levels at line 1 column 520"},
        {"update feed", 1, [&](const std::string& nested) { return R"({"deep":)" + nested + "," + feed_rest; },
         [](const std::string& text) {
             auto feed = updates::read_update_feed(text);
             return feed ? "" : feed.error();
         },
         "the update feed is not valid: nested deeper than 512 levels at line 1 column 520"},
        {"release list", 2, [](const std::string& nested) { return R"([{"deep":)" + nested + R"(,"tag_name":"v1"}])"; },
         [](const std::string& text) {
             auto releases = github::parse_releases(text);
             return releases ? "" : releases.error();
         },
         "Unexpected GitHub response: nested deeper than 512 levels at line 1 column 520"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // At the limit every reader succeeds, and an empty string means no fault.
        EXPECT_EQ(c.fault(c.record(nested_arrays(json::max_depth - c.outer_depth))), "");
        // 400000 levels must stop at the first bracket too many. For settings, {"deep": fills
        // columns 1 to 8 and its brace is level 1, so the bracket at column 9 is level 2 and level
        // 513 falls at 9 + 511 = 520. The release list's [{"deep": takes nine columns and two
        // levels and reaches the same column.
        EXPECT_EQ(c.fault(c.record(nested_arrays(400'000))), c.expected);
    }
}

} // namespace
} // namespace kestrun
