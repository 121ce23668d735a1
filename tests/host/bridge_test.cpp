/*
 * Drives host::Bridge through a real WebKit page. Each test loads a script under a chosen base
 * URL; the script posts a message to the kestrun handler and writes the promise's outcome into the
 * document title, which the fixture reads back. The bridge is built with two callbacks, one for
 * commands and one for window operations. Each callback only records what reached it into the
 * fixture's vectors, so a test can check both what the page saw and what the launcher side was
 * asked. Each test keeps the bridge in a local so it stays alive while the page posts.
 */
#include "host/bridge.hpp"

#include "webkit_page.hpp"

#include <optional>
#include <thread>
#include <vector>

namespace kestrun::test {
namespace {

using commands::Answer;

// One command as the bridge handed it on; args holds the argument body as JSON text.
struct Received {
    std::string name;
    std::optional<std::string> args;
};

// Posts one message and puts the outcome into the title: "ok:<JSON>" or "err:<text>".
std::string post_script(const std::string& message)
{
    // The message is spliced in as script source, so callers pass object literals. A resolved
    // promise sets 'ok:' plus the stringified value, and a rejected one sets 'err:' plus the
    // error's message, which is what page.wait_for_answer() yields.
    return "window.webkit.messageHandlers.kestrun.postMessage(" + message +
           ").then(v => document.title = 'ok:' + JSON.stringify(v), e => document.title = 'err:' + e.message);";
}

class BridgeTest : public ::testing::Test {
protected:
    // Each test's `answer` decides when and how the Responder is called. The command is recorded
    // before `answer` runs, so a test sees it even if it never responds.
    host::Bridge make_bridge(std::function<void(commands::Responder)> answer)
    {
        // Only a page at embedded_page_origin() is let through; the refusal test shows that other
        // schemes, hosts and ports are turned away.
        return host::Bridge(
            page.view(), host::embedded_page_origin(),
            {
                .command =
                    [this, answer](std::string name, std::optional<std::string> args, commands::Responder respond) {
                        received.push_back({std::move(name), std::move(args)});
                        answer(std::move(respond));
                    },
                .window_operation = [this](host::WindowOperation operation) { operations.push_back(operation); },
            });
    }

    WebKitPage page;
    std::vector<Received> received;
    std::vector<host::WindowOperation> operations;
};

// The responder is called twice from a thread of its own, and the page must see only the first
// answer. The answer text is passed on as JSON, so the number, string and null keep their types.
TEST_F(BridgeTest, AnswersFromATaskThreadReachThePageOnce)
{
    std::thread task;
    auto bridge = make_bridge([&](commands::Responder respond) {
        // respond is captured by copy, so the thread can outlive the callback that started it; the
        // thread is joined only after the page has its answer.
        task = std::thread([respond] {
            respond(Answer::value(R"({"list":[1,"two",null]})"));
            respond(Answer::error("a second answer is never seen"));
        });
    });
    page.load(post_script(R"({cmd: "get_snapshot", args: {game: "nr1", n: 2}})"), "kestrun://app/");
    EXPECT_EQ(page.wait_for_answer(), R"(ok:{"list":[1,"two",null]})");
    task.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "get_snapshot");
    // The page's object literal arrives as compact JSON text with its keys in written order.
    EXPECT_EQ(received[0].args, R"({"game":"nr1","n":2})");
}

TEST_F(BridgeTest, ArgumentBodiesReachTheDispatcherAsTheyAre)
{
    struct Case {
        const char* args;
        const char* expected;
    };
    // A missing args key gives "{}", while an explicit null, an array or a string each pass
    // through as their own JSON form.
    const Case cases[] = {
        {"", "{}"}, // no args at all
        {", args: null", "null"},
        {", args: [1, 2]", "[1,2]"},
        {", args: 'text'", "\"text\""},
    };
    auto bridge = make_bridge([](commands::Responder respond) { respond(Answer::error("done")); });
    for (const auto& c : cases) {
        received.clear();
        page.load(post_script(std::string("{cmd: 'pick_iso'") + c.args + "}"), "kestrun://app/");
        EXPECT_EQ(page.wait_for_answer(), "err:done") << c.args;
        ASSERT_EQ(received.size(), 1u) << c.args;
        EXPECT_EQ(received[0].args, c.expected) << c.args;
    }
}

// Each base differs from the launcher's own in scheme, host or port. The page also posts a window
// operation and swallows its rejection.
TEST_F(BridgeTest, RefusesEveryPageButTheLaunchersOwnWithoutRunningTheCommand)
{
    auto bridge = make_bridge([](commands::Responder respond) { respond(Answer::value("null")); });
    for (const char* base :
         {"http://127.0.0.1:1420/", "https://app/", "kestrun://other/", "kestrun://app:8080/", "about:blank"}) {
        page.load(post_script("{cmd: 'get_snapshot', args: {}}") + "window.webkit.messageHandlers.kestrun"
                                                                   ".postMessage({host: 'close'}).catch(() => {});",
                  base);
        EXPECT_EQ(page.wait_for_answer(), "err:Only the launcher's own page may call the launcher.") << base;
    }
    EXPECT_TRUE(received.empty());
    // Waits 200 ms, so a window operation that was wrongly let through would have been recorded by
    // now.
    spin_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(operations.empty());
}

TEST_F(BridgeTest, WindowOperationsResolveNullAndOthersAreRefused)
{
    // The command callback never responds. Only host messages are posted here, and of the two only
    // toggle_maximize is open to the page, resolving to null.
    auto bridge = make_bridge([](commands::Responder) {});
    page.load(post_script("{host: 'toggle_maximize'}"), "kestrun://app/");
    EXPECT_EQ(page.wait_for_answer(), "ok:null");
    page.load(post_script("{host: 'set_title'}"), "kestrun://app/");
    EXPECT_EQ(page.wait_for_answer(), "err:The window operation set_title is not open to the page.");
    EXPECT_EQ(operations, std::vector{host::WindowOperation::toggle_maximize});
    EXPECT_TRUE(received.empty());
}

TEST_F(BridgeTest, AnAnswerForAPageThatWentAwayIsDropped)
{
    commands::Responder late;
    auto bridge = make_bridge([&](commands::Responder respond) { late = std::move(respond); });
    page.load(post_script("{cmd: 'official_releases', args: {game: 'nr1'}}"), "kestrun://app/");
    ASSERT_TRUE(spin_until([&] { return static_cast<bool>(late); }));
    // Loading a new page while the responder is still held makes the held answer belong to a page
    // that is gone; answering afterwards must leave the new page's title alone.
    page.load("document.title = 'second page';", "kestrun://app/");
    late(Answer::value("[]"));
    spin_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(page.title(), "second page");
}

} // namespace
} // namespace kestrun::test
