/*
 * Lets a second start reach the launcher already holding a data folder over a Unix socket named
 * after that folder. The running side keeps one GSocketService: listen adds an address per newly
 * given folder, and on_incoming checks that the peer is the same user, runs the show callback and
 * then sends one byte. ask_to_show is the other end: it connects, checks the peer the same way,
 * waits until its deadline for that byte and accepts only the expected one.
 */
#include "host/show_requests.hpp"

#include "core/diagnostics.hpp"
#include "core/files.hpp"
#include "core/private_folder.hpp"
#include "core/result.hpp"

#include <fmt/format.h>

#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace kestrun::host {

namespace {

namespace fs = std::filesystem;

// The answer to a request: one byte, sent once the window has been shown.
constexpr char shown = '1';

Result<fs::path> socket_path(const app::FolderId& folder)
{
    // A folder on device 0x803 with inode 0x1a2b, say, gives "803-1a2b.socket". The path must
    // leave room for the terminating zero, which ask_to_show relies on when it copies it.
    auto path = TRY(private_folder()) / fmt::format("{:x}-{:x}.socket", folder.device, folder.inode);
    if (path.native().size() >= sizeof(sockaddr_un::sun_path))
        return fail(fmt::format("{} is too long for a socket's address", display_path(path)));
    return path;
}

bool from_this_user(GSocket* socket)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GCredentials) peer = g_socket_get_credentials(socket, &error);
    // Missing credentials count the same as a different user.
    return peer && g_credentials_get_unix_user(peer, &error) == ::getuid();
}

bool peer_is_this_user(int channel)
{
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    return ::getsockopt(channel, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 && peer.uid == ::getuid();
}

bool readable_before(int channel, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd answer{channel, POLLIN, 0};
        // The time left is recomputed on each turn, so a signal (EINTR) restarts the wait with
        // what remains. A passed deadline polls once without waiting, and a timeout or error gives
        // false.
        int ready = ::poll(&answer, 1, int(std::max<decltype(left)>(left, 0)));
        if (ready >= 0 || errno != EINTR)
            return ready == 1;
    }
}

} // namespace

ShowRequests::ShowRequests(std::function<void()> show) : m_show(std::move(show)), m_service(g_socket_service_new())
{
    m_incoming = connect_signal(m_service.get(), "incoming", on_incoming, this);
}

ShowRequests::~ShowRequests()
{
    // Disconnected first, so that no show runs on this object while the service stops.
    m_incoming = {};
    g_socket_service_stop(m_service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
}

void ShowRequests::listen(const std::vector<app::FolderId>& folders)
{
    for (const auto& folder : folders) {
        if (std::find(m_listening.begin(), m_listening.end(), folder) != m_listening.end())
            continue;
        // Recorded before the name is tried, so a folder whose socket failed is not tried again
        // when listen gets the whole held list anew.
        m_listening.push_back(folder);
        auto path = socket_path(folder);
        if (!path) {
            startup_notice(fmt::format("a second start cannot reach this launcher: {}", path.error()));
            continue;
        }
        // Left by a launcher that held the folder before: it no longer runs, as this one holds the folder now.
        ::unlink(path->c_str());
        GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(path->c_str()));
        g_autoptr(GError) error = nullptr;
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error))
            startup_notice(fmt::format("a second start cannot reach this launcher: {}", error->message));
    }
}

gboolean ShowRequests::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self)
{
    auto* socket = g_socket_connection_get_socket(connection);
    if (!from_this_user(socket))
        return TRUE;
    // The window is shown before the byte goes out, so an answer means it is already up; a
    // stranger gets neither.
    static_cast<ShowRequests*>(self)->m_show();
    // One byte into an empty buffer never waits; the connection closes when the service lets it go.
    (void)g_socket_send(socket, &shown, 1, nullptr, nullptr);
    return TRUE;
}

bool ask_to_show(const app::FolderId& folder, std::chrono::milliseconds longest)
{
    auto deadline = std::chrono::steady_clock::now() + longest;
    auto path = socket_path(folder);
    if (!path)
        return false;
    // Non-blocking: a listener whose queue is full refuses at once (EAGAIN) instead of keeping this start waiting.
    UniqueFd channel(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!channel)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->native().size());
    if (::connect(channel.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !peer_is_this_user(channel.get()) || !readable_before(channel.get(), deadline))
        return false;
    char answered = 0;
    // End of stream, as when a launcher drops the connection without answering, gives false, as
    // does any other byte.
    return ::read(channel.get(), &answered, 1) == 1 && answered == shown;
}

} // namespace kestrun::host
