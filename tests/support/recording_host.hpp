#pragma once

#include "core/host.hpp"
#include "core/json_write.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrun::test {

// A Host that writes every call as one JSON line and answers dialogs from a queue that the test fills.
class RecordingHost final : public Host {
public:
    using Sink = std::function<void(const json::Json& line)>;

    explicit RecordingHost(Sink sink) : m_sink(std::move(sink)) {}

    // The next dialog's answer: a path, or nothing for a cancelled dialog.
    void queue_dialog_answer(std::optional<std::string> path);
    // No more answers will come: waiting dialogs and later ones are cancelled.
    void close_dialogs();

    void emit(const std::string& event, std::string payload_json) override;
    void minimize_window() override;
    void restore_window() override;
    void focus_window() override;
    Result<std::optional<std::filesystem::path>> pick_file(const std::string& title, const FileFilter& filter) override;
    Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> open_path(const std::string& path) override;
    Result<void> reveal_path(const std::string& path) override;
    void restart() override;

private:
    void record(std::string_view call, json::Json arg);
    std::optional<std::filesystem::path> next_dialog_answer();

    Sink m_sink;
    std::mutex m_dialog_lock;
    std::condition_variable m_dialog_ready;
    std::deque<std::optional<std::string>> m_dialog_answers;
    bool m_dialogs_closed = false;
};

} // namespace kestrun::test
