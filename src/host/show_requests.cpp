#include "host/show_requests.hpp"

#include "core/diagnostics.hpp"

#include <fmt/format.h>

#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace kestrun::host {

namespace {

// The answer to a request: one byte, sent once the window has been shown.
constexpr char shown = '1';

// Without the leading zero byte that puts it in the abstract namespace.
std::string channel_name(const app::FolderId& folder)
{
    return fmt::format("kestrun-launcher-{:x}-{:x}", folder.device, folder.inode);
}

bool from_this_user(GSocket* socket)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GCredentials) peer = g_socket_get_credentials(socket, &error);
    return peer && g_credentials_get_unix_user(peer, &error) == ::getuid();
}

} // namespace

ShowRequests::ShowRequests(std::function<void()> show) : m_show(std::move(show)), m_service(g_socket_service_new())
{
    m_incoming = connect_signal(m_service.get(), "incoming", on_incoming, this);
}

ShowRequests::~ShowRequests()
{
    m_incoming = {};
    g_socket_service_stop(m_service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
}

void ShowRequests::listen(const std::vector<app::FolderId>& folders)
{
    for (const auto& folder : folders) {
        if (std::find(m_listening.begin(), m_listening.end(), folder) != m_listening.end())
            continue;
        m_listening.push_back(folder);
        auto name = channel_name(folder);
        GObjectPtr<GSocketAddress> address(
            g_unix_socket_address_new_with_type(name.data(), int(name.size()), G_UNIX_SOCKET_ADDRESS_ABSTRACT));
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
    static_cast<ShowRequests*>(self)->m_show();
    // One byte into an empty buffer never waits; the connection closes when the service lets it go.
    (void)g_socket_send(socket, &shown, 1, nullptr, nullptr);
    return TRUE;
}

bool ask_to_show(const app::FolderId& folder, std::chrono::milliseconds longest)
{
    UniqueFd channel(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!channel)
        return false;
    auto name = channel_name(folder);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 1));
    auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(channel.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return false;
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    if (::getsockopt(channel.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != ::getuid())
        return false;
    pollfd answer{channel.get(), POLLIN, 0};
    char answered = 0;
    return ::poll(&answer, 1, int(longest.count())) == 1 && ::read(channel.get(), &answered, 1) == 1 &&
           answered == shown;
}

} // namespace kestrun::host
