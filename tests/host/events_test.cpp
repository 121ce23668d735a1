/*
 * Tests host::deliver_event against a WebKit page whose script installs window.__kestrun_event,
 * which writes each event's name and payload into the title. One test sends from another thread
 * through invoke_on_main and checks that a payload with characters that are dangerous in script
 * text arrives unchanged. Others check that a page from another origin gets nothing and that
 * events sent before the page subscribes are dropped without error.
 */
#include "host/events.hpp"

#include "webkit_page.hpp"

#include <thread>

namespace kestrun::test {
namespace {

constexpr const char* subscriber = "window.__kestrun_event = (name, payload) => "
                                   "document.title = name + ' ' + JSON.stringify(payload);";

TEST(Events, ReachThePageFromAnyThreadWithThePayloadIntact)
{
    WebKitPage page;
    page.load(subscriber, "kestrun://app/");
    // Quotes, a closing script tag and a line separator would all break a payload spliced into script text.
    const std::string payload = R"({"message":"it's \"done\" </script>\u2028","code":0})";
    std::thread emitter([&] {
        host::invoke_on_main(
            [&] { host::deliver_event(page.view(), host::embedded_page_origin(), "game://exited", payload); });
    });
    emitter.join();
    EXPECT_EQ(page.wait_for_answer(), "game://exited {\"message\":\"it's \\\"done\\\" </script>\u2028\",\"code\":0}");
}

TEST(Events, AreNotDeliveredToAPageFromElsewhere)
{
    WebKitPage page;
    page.load(subscriber, "http://127.0.0.1:1420/");
    host::deliver_event(page.view(), host::embedded_page_origin(), "extractor://event", "{}");
    spin_until([] { return false; }, std::chrono::milliseconds(300));
    // The title still reads as it did at the start, so the subscriber was never called.
    EXPECT_EQ(page.title(), page.start_title());
}

TEST(Events, BeforeThePageSubscribesAreDroppedQuietly)
{
    WebKitPage page;
    page.load("", "kestrun://app/");
    // This event goes to a page without a subscriber; the next check shows that only the later
    // event reaches the title.
    host::deliver_event(page.view(), host::embedded_page_origin(), "launcher://update-ready", "{}");
    page.load(subscriber, "kestrun://app/");
    host::deliver_event(page.view(), host::embedded_page_origin(), "download://progress", R"({"done":1})");
    EXPECT_EQ(page.wait_for_answer(), R"(download://progress {"done":1})");
}

} // namespace
} // namespace kestrun::test
