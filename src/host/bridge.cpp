/*
 * Carries the page's script messages to the launcher and carries its answers back. handle first
 * checks the view's current address against the launcher's origin. It then routes a message with
 * cmd to the command handler and a message with host to a fixed table of window operations. Each
 * command gets a responder holding a PendingCall, and the first answer is posted to the main
 * thread. There the answer is dropped if the shared Page generation has moved on, which happens on
 * each load commit and when the web process ends.
 */
#include "host/bridge.hpp"

#include "host/main_thread.hpp"

#include "core/result.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include <fmt/format.h>

namespace kestrun::host {

namespace {

constexpr const char* handler_name = "kestrun";
constexpr const char* foreign_page_text = "Only the launcher's own page may call the launcher.";
constexpr const char* malformed_call_text = "A call names a command (cmd) or a window operation (host).";

// These are the only window operations the page may request; any other host name is rejected.
constexpr std::array<std::pair<std::string_view, WindowOperation>, 4> window_operations{{
    {"minimize", WindowOperation::minimize},
    {"toggle_maximize", WindowOperation::toggle_maximize},
    {"close", WindowOperation::close},
    {"start_drag", WindowOperation::start_drag},
}};

// One call of the page waiting for its answer. Holds its own reference on the reply, which the engine
// would otherwise release when the signal handler returns.
struct PendingCall {
    // Holds its own reference on the reply, taken in responder_for.
    ReplyPtr reply;
    // The message's script context, which is needed to build the answer's value from JSON.
    GObjectPtr<JSCContext> context;
    // Weak, so a pending call never keeps the bridge's Page alive; if the Page is gone, the answer
    // is dropped.
    std::weak_ptr<Bridge::Page> page;
    // The Page generation when the call arrived. An answer is sent only if the current generation
    // still matches.
    unsigned generation;
    // Set by the first answer so that later answers are ignored.
    std::atomic<bool> answered = false;
};

GObjectPtr<JSCValue> property(JSCValue* object, const char* name)
{
    // Wraps the property value in an owning pointer so callers need not release it.
    return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    auto value = property(object, name);
    // An absent property and a non-string property both give nullopt.
    if (!jsc_value_is_string(value.get()))
        return std::nullopt;
    g_autofree char* text = jsc_value_to_string(value.get());
    return std::string(text);
}

void answer_on_main(const PendingCall& call, const commands::Answer& answer)
{
    auto page = call.page.lock();
    // Suppose a call arrives at generation 3 and the page then reloads and commits, raising it to
    // 4. The answer then finds 4 != 3 and is dropped.
    if (!page || page->generation != call.generation)
        return;
    if (!answer.ok) {
        webkit_script_message_reply_return_error_message(call.reply.get(), answer.text.c_str());
        return;
    }
    // The answer text is parsed as JSON in the page's context. Text that does not parse goes back
    // to the page as an error that quotes it.
    auto value = GObjectPtr<JSCValue>(jsc_value_new_from_json(call.context.get(), answer.text.c_str()));
    if (!value) {
        auto text = fmt::format("JSON error: the launcher answered {}", answer.text);
        webkit_script_message_reply_return_error_message(call.reply.get(), text.c_str());
        return;
    }
    webkit_script_message_reply_return_value(call.reply.get(), value.get());
}

commands::Responder responder_for(JSCValue* message, WebKitScriptMessageReply* reply,
                                  const std::shared_ptr<Bridge::Page>& page)
{
    // The call is shared by the responder and the main-thread task, so it lives until both are
    // done with it.
    auto call = std::make_shared<PendingCall>();
    call->reply.reset(webkit_script_message_reply_ref(reply));
    call->context = add_ref(jsc_value_get_context(message));
    call->page = page;
    call->generation = page->generation;
    return [call](commands::Answer answer) {
        // exchange sets the flag and returns its old value, so only the first caller, on whichever
        // thread, goes on.
        if (call->answered.exchange(true))
            return;
        try {
            // The answer is moved into a task for the main thread, where the reply and context are
            // used.
            invoke_on_main([call, answer = std::move(answer)] { answer_on_main(*call, answer); });
        } catch (...) {
            // Nothing was sent (memory ran out): the dispatcher answers again, with the failure.
            call->answered = false;
            throw;
        }
    };
}

void reject(WebKitScriptMessageReply* reply, const std::string& text)
{
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// The argument body as the dispatcher reads it: JSON text, "{}" when the page sent none. There is no
// byte body on this bridge: the engine hands typed arrays and buffers over as plain objects.
Result<std::string> argument_body(JSCValue* message)
{
    auto args = property(message, "args");
    // An absent args becomes an empty object, so the dispatcher always receives JSON text.
    if (jsc_value_is_undefined(args.get()))
        return std::string("{}");
    // The 0 asks for compact JSON with no indentation.
    g_autofree char* json = jsc_value_to_json(args.get(), 0);
    if (!json) {
        // A failed conversion leaves an exception in the context. Its message is taken and the
        // exception is cleared so that it does not linger into later calls.
        auto* exception = jsc_context_get_exception(jsc_value_get_context(message));
        std::string text = exception ? jsc_exception_get_message(exception) : "the arguments are not JSON";
        jsc_context_clear_exception(jsc_value_get_context(message));
        return fail(fmt::format("JSON error: {}", text));
    }
    return std::string(json);
}

} // namespace

Bridge::Bridge(WebKitWebView* view, PageOrigin origin, BridgeHandlers handlers)
    : m_view(view), m_content_manager(add_ref(webkit_web_view_get_user_content_manager(view))),
      m_origin(std::move(origin)), m_handlers(std::move(handlers))
{
    // Registered under the same name that the message signal's detail below uses; the null world
    // name means the default script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager.get(), handler_name,
                                                                           nullptr);
    m_message_signal =
        connect_signal(m_content_manager.get(), "script-message-with-reply-received::kestrun", on_message, this);
    // Both of these signals raise the page generation, which invalidates any answers still pending
    // for the page that was replaced.
    m_load_signal = connect_signal(view, "load-changed", on_load_changed, this);
    m_terminated_signal = connect_signal(view, "web-process-terminated", on_web_process_terminated, this);
}

Bridge::~Bridge()
{
    // Undoes the registration that the constructor made.
    webkit_user_content_manager_unregister_script_message_handler(m_content_manager.get(), handler_name);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self)
{
    static_cast<Bridge*>(self)->handle(message, reply);
    // TRUE tells the engine that this handler takes the reply, which covers the rejections
    // answered in handle too.
    return TRUE;
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    // Only the commit event raises the generation; other load events leave pending answers valid.
    if (event == WEBKIT_LOAD_COMMITTED)
        ++static_cast<Bridge*>(self)->m_page->generation;
}

void Bridge::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    ++static_cast<Bridge*>(self)->m_page->generation;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply)
{
    // Messages carry no sender, but only the page shown in the view can post them, and the view never
    // leaves the launcher's page: checking what it shows checks the sender.
    const char* uri = webkit_web_view_get_uri(m_view);
    // A view with no address, or one showing another origin, is refused before the message is
    // read.
    if (!uri || !is_same_origin(m_origin, uri)) {
        reject(reply, foreign_page_text);
        return;
    }
    // cmd is checked before host, so a message carrying both is run as a command.
    if (jsc_value_is_object(message) && jsc_value_object_has_property(message, "cmd"))
        run_command(message, reply);
    else if (jsc_value_is_object(message) && jsc_value_object_has_property(message, "host"))
        run_window_operation(message, reply);
    else
        reject(reply, malformed_call_text);
}

void Bridge::run_command(JSCValue* message, WebKitScriptMessageReply* reply)
{
    auto name = string_property(message, "cmd");
    // A cmd that is not a string counts as malformed.
    if (!name) {
        reject(reply, malformed_call_text);
        return;
    }
    auto args = argument_body(message);
    if (!args) {
        reject(reply, args.error());
        return;
    }
    g_debug("bridge call %s", name->c_str());
    // The handler receives the name, the JSON body and a responder, and it may answer later from
    // any thread.
    m_handlers.command(std::move(*name), std::move(*args), responder_for(message, reply, m_page));
}

void Bridge::run_window_operation(JSCValue* message, WebKitScriptMessageReply* reply)
{
    // A missing or non-string host becomes the empty name, which the table lookup then rejects.
    auto name = string_property(message, "host").value_or("");
    auto found = std::ranges::find(window_operations, name, &decltype(window_operations)::value_type::first);
    if (found == window_operations.end()) {
        reject(reply, fmt::format("The window operation {} is not open to the page.", name));
        return;
    }
    // Window operations run synchronously, and the page is answered with null at once.
    m_handlers.window_operation(found->second);
    auto null = GObjectPtr<JSCValue>(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, null.get());
}

} // namespace kestrun::host
