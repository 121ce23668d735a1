#pragma once

#include "core/host.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <gtk/gtk.h>

namespace kestrun::host {

using Choice = std::optional<std::filesystem::path>;

// The native file and folder choosers. A task asks from its own thread and waits; the dialog itself
// runs on the main thread, modal to the window.
class Dialogs {
public:
    Dialogs() = default;
    ~Dialogs();
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // Main thread. Until then, and after close_all(), every request answers nothing.
    void set_parent(GtkWindow* parent);

    Result<Choice> pick_file(const std::string& title, const FileFilter& filter);
    Result<Choice> pick_folder(const std::string& title);

    // Main thread, once the loop has ended: answers nothing to every request still waiting, so that no
    // task waits for a dialog that will never show.
    void close_all();

    struct Request;

private:
    Result<Choice> ask(const std::string& title, GtkFileChooserAction action, const FileFilter* filter);
    void show(const std::shared_ptr<Request>& request);

    GtkWindow* m_parent = nullptr;
    std::mutex m_lock;
    bool m_closed = false;
    std::set<std::shared_ptr<Request>> m_waiting;
};

// "*.iso" becomes "*.[iI][sS][oO]": the chooser's patterns match letter case exactly, and disc images
// and archives arrive named in either case.
std::string any_case_pattern(const std::string& pattern);

} // namespace kestrun::host
