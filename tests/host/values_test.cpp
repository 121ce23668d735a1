/*
 * Checks the host's pure value builders against fixed answers: the page's content security policy
 * built from script hashes, the preload link header picked from the embedded file table, the
 * content type chosen by a file's extension, origin matching for the embedded page and the dev
 * server, and letter-case-blind file filter patterns. Each test calls one function with literal
 * input and compares the result whole, so any change to spacing, order or wording in those strings
 * shows up here.
 */
#include "host/content_policy.hpp"
#include "host/content_type.hpp"
#include "host/dialogs.hpp"
#include "host/page_origin.hpp"
#include "host/preload_links.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kestrun::test {
namespace {

TEST(ContentPolicy, IsTheFixedPolicyWithTheScriptHashes)
{
    std::vector<std::string> hashes{"'sha256-AAA='", "'sha256-BBB='"};
    // The hashes come last in script-src, after 'self', in the order they were given, and each is
    // used as given, quotes included.
    EXPECT_EQ(host::page_content_policy(hashes),
              "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; connect-src 'self' ipc: kestrun://app; script-src 'self' 'sha256-AAA=' "
              "'sha256-BBB='");
}

TEST(PreloadLinks, NameTheNativeAdapterOfTheTableOrNothing)
{
    // Builds a file table where only the paths are set and every other field is empty or zero, so
    // the preload choice can rest on the paths alone.
    auto table = [](std::initializer_list<std::string_view> paths) {
        host::EmbeddedFiles files;
        for (auto path : paths)
            files.files.push_back({path, {}, 0});
        return files;
    };
    // Only the native adapter script gets a modulepreload link; the mock adapter beside it is
    // passed over.
    EXPECT_EQ(
        host::page_preload_links(table({"/index.html", "/assets/mock-AbC123xy.js", "/assets/native-AbC123xy.js"})),
        "</assets/native-AbC123xy.js>; rel=modulepreload");
    // A source map whose name begins like the native adapter is no script, so the header is empty.
    EXPECT_EQ(host::page_preload_links(table({"/index.html", "/assets/native-AbC123xy.js.map"})), "");
}

TEST(ContentType, FitsEachKindOfFileThePageCarries)
{
    struct Case {
        const char* path;
        const char* type;
    };
    // The type follows the last extension: a file with none, or one ending in .map after .js,
    // falls back to application/octet-stream.
    for (const auto& c :
         {Case{"/index.html", "text/html; charset=utf-8"},
          Case{"/assets/index-AbC123xy.js", "text/javascript; charset=utf-8"},
          Case{"/assets/index-AbC123xy.css", "text/css; charset=utf-8"}, Case{"/favicon.png", "image/png"},
          Case{"/favicon.svg", "image/svg+xml"}, Case{"/assets/nr1-bg-AbC123xy.webp", "image/webp"},
          Case{"/assets/exo-2-latin-wght-normal-AbC123xy.woff2", "font/woff2"},
          Case{"/assets/notes", "application/octet-stream"},
          Case{"/assets/archive.js.map", "application/octet-stream"}})
        EXPECT_EQ(host::content_type_for(c.path), c.type) << c.path;
}

TEST(PageOrigin, MatchesSchemeHostAndPortExactly)
{
    auto page = host::embedded_page_origin();
    struct Case {
        const char* uri;
        bool same;
    };
    // Scheme and host match in either letter case, but an explicit port, a longer host, a host
    // named only in the query, another scheme, no authority, an empty string or an unparsable one
    // all fail.
    for (const auto& c :
         {Case{"kestrun://app/", true}, Case{"kestrun://app/index.html#/settings", true},
          Case{"KESTRUN://APP/assets/x.js", true}, Case{"kestrun://app:1/", false}, Case{"kestrun://apps/", false},
          Case{"kestrun://evil/?app", false}, Case{"https://app/", false}, Case{"kestrun:app", false}, Case{"", false},
          Case{"not a uri", false}})
        EXPECT_EQ(host::is_same_origin(page, c.uri), c.same) << c.uri;
    auto dev = host::dev_server_origin();
    // The dev server's origin needs the same port and the literal address; localhost is not taken
    // for 127.0.0.1.
    EXPECT_TRUE(host::is_same_origin(dev, "http://127.0.0.1:1420/src/main.tsx"));
    EXPECT_FALSE(host::is_same_origin(dev, "http://127.0.0.1:1421/"));
    EXPECT_FALSE(host::is_same_origin(dev, "http://localhost:1420/"));
}

TEST(Dialogs, FilterPatternsMatchEitherLetterCase)
{
    // Each letter becomes a bracket of its lower and upper case; the star, the dot and digits pass
    // through unchanged.
    EXPECT_EQ(host::any_case_pattern("*.iso"), "*.[iI][sS][oO]");
    EXPECT_EQ(host::any_case_pattern("*.7z"), "*.7[zZ]");
}

} // namespace
} // namespace kestrun::test
