#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <webkit2/webkit2.h>

namespace kestrun::host {

// Owning pointers for the C objects the host keeps. Constructing one adopts a reference the caller
// already holds; add_ref() takes a new one where GLib hands out borrowed pointers.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <typename T> GObjectPtr<T> add_ref(T* object) { return GObjectPtr<T>(static_cast<T*>(g_object_ref(object))); }

struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// A connected signal handler, disconnected when this goes away (the instance must outlive it).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0))
    {
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        std::swap(m_instance, other.m_instance);
        std::swap(m_id, other.m_id);
        return *this;
    }
    ~SignalConnection()
    {
        if (m_instance && m_id)
            g_signal_handler_disconnect(m_instance, m_id);
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

// Connects a member-style callback: `data` is handed to the handler as its last argument.
template <typename Handler>
SignalConnection connect_signal(gpointer instance, const char* signal, Handler handler, gpointer data)
{
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), data));
}

} // namespace kestrun::host
