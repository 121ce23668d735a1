#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrun {

// One named filter of the file chooser, e.g. {"Disc image", {"*.iso"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// What the core needs from the desktop. The GTK host implements it; tests use a recording one.
class Host {
public:
    virtual ~Host() = default;

    // Delivers an event to every subscriber on the page. Callable from any thread.
    virtual void emit(const std::string& event, std::string payload_json) = 0;

    // Operations on the window `main`. Callable from any thread.
    virtual void minimize_window() = 0;
    virtual void restore_window() = 0;
    virtual void focus_window() = 0;

    // Native choosers. Called from a task thread: the dialog runs on the main thread while the caller waits.
    // Nothing means the user cancelled; an error is the dialog's own text.
    virtual Result<std::optional<std::filesystem::path>> pick_file(const std::string& title,
                                                                   const FileFilter& filter) = 0;
    virtual Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title) = 0;

    // The opener: an https link in the browser, a folder in the file manager, a file selected in its folder.
    virtual Result<void> open_url(const std::string& url) = 0;
    virtual Result<void> open_path(const std::string& path) = 0;
    virtual Result<void> reveal_path(const std::string& path) = 0;

    // Starts the program anew and ends this process. Does not return on success.
    virtual void restart() = 0;
};

} // namespace kestrun
