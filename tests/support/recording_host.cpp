/*
 * Implements Host for tests by passing every call to the sink as one JSON object: host calls as
 * {"host","arg"} and events as {"event","payload"}. Dialog answers form a queue shared between
 * threads and guarded by a mutex and a condition variable. The test thread fills the queue or
 * closes it, while pick_file and pick_folder block in next_dialog_answer. Answers are used in
 * order, one per dialog.
 */
#include "support/recording_host.hpp"

namespace kestrun::test {

namespace fs = std::filesystem;

void RecordingHost::queue_dialog_answer(std::optional<std::string> path)
{
    std::lock_guard guard(m_dialog_lock);
    m_dialog_answers.push_back(std::move(path));
    // notify_all wakes any waiting dialog so it can take the new answer.
    m_dialog_ready.notify_all();
}

void RecordingHost::close_dialogs()
{
    std::lock_guard guard(m_dialog_lock);
    m_dialogs_closed = true;
    m_dialog_ready.notify_all();
}

std::optional<fs::path> RecordingHost::next_dialog_answer()
{
    std::unique_lock guard(m_dialog_lock);
    // A dialog waits until an answer is queued or dialogs are closed. Answers already queued are
    // still served after close_dialogs. For example, after queueing "/a" and then closing, the
    // first dialog gets /a and every later one gets nothing.
    m_dialog_ready.wait(guard, [&] { return !m_dialog_answers.empty() || m_dialogs_closed; });
    if (m_dialog_answers.empty())
        return std::nullopt;
    auto answer = std::move(m_dialog_answers.front());
    m_dialog_answers.pop_front();
    // A queued nullopt counts as a cancelled dialog, the same as one answered after close.
    if (!answer)
        return std::nullopt;
    return fs::path(*answer);
}

void RecordingHost::record(std::string_view call, json::Json arg) { m_sink({{"host", call}, {"arg", std::move(arg)}}); }

void RecordingHost::emit(const std::string& event, std::string payload_json)
{
    // The payload text is parsed, so the line holds it as JSON rather than as a quoted string.
    m_sink({{"event", event}, {"payload", json::Json::parse(payload_json)}});
}

void RecordingHost::minimize_window() { record("minimize_window", nullptr); }
void RecordingHost::restore_window() { record("restore_window", nullptr); }
void RecordingHost::focus_window() { record("focus_window", nullptr); }

Result<std::optional<fs::path>> RecordingHost::pick_file(const std::string& title, const FileFilter& filter)
{
    // The call is recorded before the wait, so the test can see the dialog open before it queues
    // an answer.
    record("pick_file", {{"title", title}, {"filter", filter.name}, {"patterns", filter.patterns}});
    return next_dialog_answer();
}

Result<std::optional<fs::path>> RecordingHost::pick_folder(const std::string& title)
{
    record("pick_folder", {{"title", title}});
    return next_dialog_answer();
}

// Like open_path and reveal_path, this only records the call and always succeeds.
Result<void> RecordingHost::open_url(const std::string& url)
{
    record("open_url", url);
    return {};
}

Result<void> RecordingHost::open_path(const std::string& path)
{
    record("open_path", path);
    return {};
}

Result<void> RecordingHost::reveal_path(const std::string& path)
{
    record("reveal_path", path);
    return {};
}

void RecordingHost::restart() { record("restart", nullptr); }

} // namespace kestrun::test
