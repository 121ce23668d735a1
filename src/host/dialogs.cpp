/*
 * Runs native file choosers on behalf of threads other than the main one. ask stores a Request in
 * the shared waiting set, posts show to the main thread and blocks on the request's promise.
 * Either the dialog's response handler or close_all fulfils that promise, once, guarded by
 * answered under m_lock. Each Request is freed on the main thread because it owns the GTK dialog.
 * close_all answers every waiting request with no choice and destroys its dialog.
 */
#include "host/dialogs.hpp"

#include "host/glib_ptr.hpp"
#include "host/main_thread.hpp"

#include <algorithm>
#include <future>

namespace kestrun::host {

struct Dialogs::Request {
    std::string title;
    GtkFileChooserAction action;
    std::optional<FileFilter> filter;
    std::promise<Choice> choice;
    bool answered = false; // under the Dialogs lock
    GObjectPtr<GtkFileChooserNative> dialog;
    SignalConnection response_signal;
    // Lets the static response handler reach the owner's lock and waiting set.
    Dialogs* owner;
};

namespace {

GtkFileFilter* gtk_filter(const FileFilter& filter)
{
    auto* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns)
        gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(pattern).c_str());
    return gtk_filter;
}

Choice chosen_path(GtkFileChooserNative* dialog, int response)
{
    // Cancelling or closing the dialog gives no choice rather than an error.
    if (response != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    return path ? Choice(path) : std::nullopt;
}

// The request holds the GTK dialog, which only the main thread may free; the asking task, which
// holds the request until its answer has come, may be the last to let go of it.
std::shared_ptr<Dialogs::Request> new_request()
{
    return std::shared_ptr<Dialogs::Request>(new Dialogs::Request, [](Dialogs::Request* request) {
        if (on_main_thread())
            delete request;
        else
            invoke_on_main([request] { delete request; });
    });
}

} // namespace

std::string any_case_pattern(const std::string& pattern)
{
    // For example, "*.zip" becomes "*.[zZ][iI][pP]"; characters other than ASCII letters are
    // copied unchanged.
    std::string out;
    for (char c : pattern) {
        if (g_ascii_isalpha(c))
            out += {'[', g_ascii_tolower(c), g_ascii_toupper(c), ']'};
        else
            out += c;
    }
    return out;
}

Dialogs::~Dialogs() { close_all(); }

void Dialogs::set_parent(GtkWindow* parent) { m_parent = parent; }

Result<Choice> Dialogs::pick_file(const std::string& title, const FileFilter& filter)
{
    return ask(title, GTK_FILE_CHOOSER_ACTION_OPEN, &filter);
}

Result<Choice> Dialogs::pick_folder(const std::string& title)
{
    return ask(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr);
}

Result<Choice> Dialogs::ask(const std::string& title, GtkFileChooserAction action, const FileFilter* filter)
{
    // Waiting here would block the very loop that must show the dialog and deliver its answer.
    if (on_main_thread())
        return fail("A file dialog cannot be awaited on the window's own thread.");
    auto request = new_request();
    request->title = title;
    request->action = action;
    request->filter = filter ? std::optional<FileFilter>(*filter) : std::nullopt;
    request->owner = this;
    auto choice = request->choice.get_future();
    {
        std::lock_guard guard(m_lock);
        // After close_all no new dialog is started, and the caller receives an empty choice.
        if (m_closed)
            return Choice();
        m_waiting.insert(request);
    }
    invoke_on_main([this, request] { show(request); });
    // Blocks until the response handler or close_all sets the value.
    return choice.get();
}

void Dialogs::show(const std::shared_ptr<Request>& request)
{
    {
        std::lock_guard guard(m_lock);
        // close_all may have answered the request before this task ran, in which case no dialog is
        // shown.
        if (request->answered)
            return;
    }
    auto* dialog = gtk_file_chooser_native_new(request->title.c_str(), m_parent, request->action, nullptr, nullptr);
    request->dialog.reset(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (request->filter)
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter(*request->filter));
    auto on_response = +[](GtkNativeDialog* dialog, int response, gpointer data) {
        auto* request = static_cast<Request*>(data);
        auto* owner = request->owner;
        std::lock_guard guard(owner->m_lock);
        // The answered flag ensures that only the first of this handler and close_all sets the
        // promise.
        if (!request->answered) {
            request->answered = true;
            request->choice.set_value(chosen_path(GTK_FILE_CHOOSER_NATIVE(dialog), response));
        }
        auto found =
            std::ranges::find_if(owner->m_waiting, [&](const auto& waiting) { return waiting.get() == request; });
        // A request that close_all has already taken out of the set is left to close_all.
        if (found == owner->m_waiting.end())
            return;
        // GTK goes on using the dialog after this handler returns: it may go only once GTK is done.
        auto* keep = new std::shared_ptr<Request>(*found);
        owner->m_waiting.erase(found);
        // The idle source itself does nothing. Its destroy notify deletes the copy, so the request
        // lasts until the loop reaches low priority after this handler.
        g_idle_add_full(
            G_PRIORITY_LOW, +[](gpointer) { return G_SOURCE_REMOVE; }, keep,
            +[](gpointer kept) { delete static_cast<std::shared_ptr<Request>*>(kept); });
    };
    // The raw pointer stays valid while the request sits in m_waiting, which holds a reference to
    // it.
    request->response_signal = connect_signal(dialog, "response", on_response, request.get());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Dialogs::close_all()
{
    std::set<std::shared_ptr<Request>> closing;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        for (const auto& request : m_waiting) {
            if (!request->answered) {
                request->answered = true;
                request->choice.set_value(std::nullopt);
            }
        }
        // Requests leave the set under the lock, but their dialogs are destroyed after the lock is
        // released, because the response handler takes the same lock.
        closing.swap(m_waiting);
    }
    for (const auto& request : closing) {
        // The response connection is replaced with an empty one before the dialog is destroyed.
        request->response_signal = {};
        if (request->dialog)
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(request->dialog.get()));
    }
}

} // namespace kestrun::host
