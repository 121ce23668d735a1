#pragma once

#include "app/folder_locks.hpp"
#include "host/glib_ptr.hpp"

#include <chrono>
#include <functional>
#include <vector>

#include <gio/gio.h>

namespace kestrun::host {

// A second start on folders in use hands over to the launcher that holds them by asking it to show its window.
// They meet on a Unix socket named after the held folder's device and inode, in the player's private folder beside
// the folder's lock: nobody else can take the name first or connect. Each side checks that the other runs as the same
// user all the same.

// The running launcher's side, served by the main loop.
class ShowRequests {
public:
    explicit ShowRequests(std::function<void()> show);
    ~ShowRequests();
    ShowRequests(const ShowRequests&) = delete;
    ShowRequests& operator=(const ShowRequests&) = delete;

    // Answers under the name of each folder given, from now on; only for folders this process holds, as the socket
    // an ended launcher left is removed first. A name that cannot be taken is said on standard error; the launcher
    // goes on without it.
    void listen(const std::vector<app::FolderId>& folders);

private:
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);

    std::function<void()> m_show;
    GObjectPtr<GSocketService> m_service;
    SignalConnection m_incoming;
    std::vector<app::FolderId> m_listening;
};

// The second start's side: true once the launcher holding the folder has shown its window. False at once when
// none answers under that name (it has not started to listen yet, or has ended, or its queue is full), and when no
// answer came in time.
bool ask_to_show(const app::FolderId& folder, std::chrono::milliseconds longest);

} // namespace kestrun::host
