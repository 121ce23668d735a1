// kestrun-headless: the launcher's core without a window, spoken to in JSON lines. Tests drive the
// core through it exactly as the page does through the bridge.

#include "app/setup.hpp"
#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/config_overrides.hpp"
#include "core/files.hpp"
#include "core/json_value.hpp"
#include "support/recording_host.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kestrun;

constexpr const char* usage = R"(usage: kestrun-headless [--help] [setting flags]

Runs the launcher's set-up step (same environment variables, same standard-error lines) behind a
recording host, then reads one JSON object per line on standard input:

  {"id":1,"cmd":"get_snapshot","args":{}}   call a command; "args" is passed to it as it is
  {"dialog":"/path"} or {"dialog":null}     the answer of the next file or folder dialog
  {"await":"<event name>"}                  read on only once that event has been sent (the first
                                            await of a name waits for its first event, the second
                                            for its second, ...), or after 60 seconds with a line
                                            on standard error

and writes one JSON object per line on standard output:

  {"id":1,"ok":<answer>}                     a command's answer
  {"id":1,"err":"<text>"}                    a command's refusal
  {"event":"<name>","payload":{...}}         an event to the page
  {"host":"<call>","arg":...}                a call of the host (open_url, pick_file, restart, ...)

On a data folder that another launcher holds it answers nothing: it writes one line on standard
error and ends with status 1.

At the end of standard input it waits for running commands, jobs, games and an update check under
way, then exits. The update check runs as in the launcher: 5 seconds after the start, against the
built-in feed unless --update-feed names another.

Setting flags aim the static configuration at local servers (the launcher itself has none):

)";

// The events sent so far, by name, for the "await" lines.
class EventCounts {
public:
    void saw(const std::string& name)
    {
        std::lock_guard guard(m_lock);
        ++m_seen[name];
        m_changed.notify_all();
    }

    bool await_next(const std::string& name)
    {
        using namespace std::chrono_literals;
        std::unique_lock guard(m_lock);
        auto wanted = ++m_awaited[name];
        return m_changed.wait_for(guard, 60s, [&] { return m_seen[name] >= wanted; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, std::size_t> m_seen;
    std::map<std::string, std::size_t> m_awaited;
};

class Output {
public:
    void line(std::string_view text)
    {
        std::lock_guard guard(m_lock);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void json(const json::Json& value) { line(value.dump(-1, ' ', false, json::Json::error_handler_t::replace)); }

private:
    std::mutex m_lock;
};

void call_command(App& app, Output& out, const json::Json& request)
{
    auto id = request.value("id", json::Json());
    auto answer_error = [&out, id](const std::string& text) { out.json({{"id", id}, {"err", text}}); };
    auto name = request.value("cmd", json::Json(""));
    if (!name.is_string()) {
        answer_error("kestrun-headless: \"cmd\" is not a string");
        return;
    }
    commands::CommandCall call{
        .name = name.get<std::string>(),
        .args = request.contains("args") ? std::optional(request["args"].dump()) : std::optional<std::string>("{}"),
        .respond =
            [&out, answer_error, id = id.dump()](commands::Answer answer) {
                if (answer.ok)
                    out.line(R"({"id":)" + id + R"(,"ok":)" + answer.text + "}");
                else
                    answer_error(answer.text);
            },
    };
    if (!commands::invoke_handler(app, call))
        call.respond(commands::Answer::error(commands::command_not_found(call.name)));
}

// The request on one line; nothing when it is not a JSON object. The launcher's own reader looks at it
// first and refuses what it refuses from the page (nesting deeper than it allows, say): no deeper than
// that, nlohmann's parser and dump() recurse safely.
std::optional<json::Json> read_request(const std::string& line)
{
    json::Value value;
    json::Fault fault;
    if (!json::parse(line, value, fault)) {
        std::fprintf(stderr, "kestrun-headless: not JSON: %s\n", json::describe(fault, line).c_str());
        return std::nullopt;
    }
    if (!value.is(json::Value::Kind::Object)) {
        std::fprintf(stderr, "kestrun-headless: not a JSON object: %s\n", line.c_str());
        return std::nullopt;
    }
    return json::Json::parse(line);
}

int refuse(const app::FolderInUse& in_use)
{
    std::fprintf(stderr, "kestrun-headless: %s\n", app::in_use_text(in_use).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    auto config = app::build_static_config();
    auto full_usage = usage + app::config_overrides_usage();
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "--help") {
            std::fputs(full_usage.c_str(), stdout);
            return 0;
        }
        auto setting = app::find_config_override(flag);
        if (!setting || i + 1 == argc) {
            std::fprintf(stderr, "kestrun-headless: %s option %s\n%s", setting ? "no value for" : "unknown", argv[i],
                         full_usage.c_str());
            return 2;
        }
        setting->apply(config, argv[++i]);
    }

    // Before anything is read, and before the first answer: a test that meant to share the folder learns at once.
    app::DataFolders folders;
    if (auto in_use = app::hold_data_folders(folders))
        return refuse(*in_use);

    Output out;
    EventCounts events;
    test::RecordingHost host([&](const json::Json& line) {
        out.json(line);
        if (line.contains("event"))
            events.saw(line["event"].get<std::string>());
    });
    App app(host, std::move(config));
    app::give_folder_hold(app, folders.locks);
    app::run_setup(app, folders);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        auto read = read_request(line);
        if (!read)
            continue;
        const auto& request = *read;
        if (request.contains("await")) {
            if (!request["await"].is_string()) {
                std::fprintf(stderr, "kestrun-headless: \"await\" is not a string: %s\n", line.c_str());
                continue;
            }
            auto name = request["await"].get<std::string>();
            if (!events.await_next(name))
                std::fprintf(stderr, "kestrun-headless: no event %s within 60 seconds\n", name.c_str());
            continue;
        }
        if (request.contains("dialog")) {
            const auto& answer = request["dialog"];
            host.queue_dialog_answer(answer.is_string() ? std::optional(answer.get<std::string>()) : std::nullopt);
            continue;
        }
        call_command(app, out, request);
    }
    host.close_dialogs();
    app.tasks().join();
    // Jobs and games end on threads of their own, which empty their slot before the last event.
    app.threads().wait_idle();
    // The update check goes with the application handle, which stops it and waits for a check under way.
    return 0;
}
