/*
 * Tests host::Dialogs by calling pick_folder and pick_file on worker threads through std::async,
 * while the test thread, acting as GTK's main thread, finds the visible GTK file chooser and
 * answers it. Results come back as Result<Choice>. A cancelled or closed dialog gives an ok result
 * holding nullopt, and a refused request gives an error. Each test gets its own parent window and
 * temporary folder, made in SetUp and removed in TearDown.
 */
#include "host/dialogs.hpp"

#include "webkit_page.hpp"

#include <filesystem>
#include <future>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;
using host::Choice;

// Without a portal the native chooser falls back to GTK's own dialog, which the test can answer.
GtkFileChooserDialog* shown_chooser()
{
    // g_autoptr frees the list of top-level windows when the function returns.
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (auto* item = windows; item; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            return GTK_FILE_CHOOSER_DIALOG(item->data);
    }
    return nullptr;
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps the folder apart from those of other test processes running at the
        // same time.
        folder = fs::temp_directory_path() / ("kestrun-dialogs-" + std::to_string(getpid()));
        fs::create_directories(folder);
        parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_show(parent);
        // The dialogs get this shown window as their parent before any test picks.
        dialogs.set_parent(GTK_WINDOW(parent));
    }
    void TearDown() override
    {
        gtk_widget_destroy(parent);
        fs::remove_all(folder);
    }

    // Waits for the task's dialog, lets `answer` act on it, and gives what the task was told.
    template <typename Answer> Result<Choice> answered_with(std::future<Result<Choice>>& task, Answer answer)
    {
        GtkFileChooserDialog* dialog = nullptr;
        // The assignment inside the predicate keeps the chooser found on the last check.
        EXPECT_TRUE(spin_until([&] { return (dialog = shown_chooser()) != nullptr; })) << "no dialog";
        if (dialog)
            answer(dialog);
        // Waits through spin_until instead of blocking in task.get() at once, so the test thread
        // keeps serving GTK while the task's answer arrives.
        EXPECT_TRUE(spin_until([&] { return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return task.get();
    }

    fs::path folder;
    GtkWidget* parent = nullptr;
    host::Dialogs dialogs;
};

TEST_F(DialogsTest, AFolderChosenOnTheMainThreadReachesTheWaitingTask)
{
    auto task = std::async(std::launch::async, [&] { return dialogs.pick_folder("Choose a data folder"); });
    auto choice = answered_with(task, [&](GtkFileChooserDialog* dialog) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose a data folder");
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        // The chooser loads the folder in the background; answer once it shows it.
        EXPECT_TRUE(spin_until([&] {
            g_autofree char* shown = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            // The chooser's filename is compared only once it has one; g_autofree frees the
            // returned string.
            return shown && folder == shown;
        }));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    });
    ASSERT_TRUE(choice.ok()) << choice.error();
    // The choice holds the path of the accepted folder.
    EXPECT_EQ(*choice, folder);
}

TEST_F(DialogsTest, TheFileFilterIsNamedAndCancellingAnswersNothing)
{
    auto task = std::async(std::launch::async, [&] {
        return dialogs.pick_file("Choose a disc image", {"Disc image", {"*.iso"}});
    });
    auto choice = answered_with(task, [&](GtkFileChooserDialog* dialog) {
        auto* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
        ASSERT_NE(filter, nullptr);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "Disc image");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    });
    ASSERT_TRUE(choice.ok()) << choice.error();
    // Cancelling is not an error: the result is ok and holds no path.
    EXPECT_EQ(*choice, std::nullopt);
}

TEST_F(DialogsTest, ClosingAnswersNothingToWaitingAndLaterRequests)
{
    auto waiting = std::async(std::launch::async, [&] { return dialogs.pick_folder("Choose"); });
    ASSERT_TRUE(spin_until([] { return shown_chooser() != nullptr; }));
    // close_all answers the dialog the waiting task is blocked on, and every request made after it
    // also gets an empty ok answer.
    dialogs.close_all();
    auto answer = waiting.get();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, std::nullopt);
    auto later = std::async(std::launch::async, [&] { return dialogs.pick_folder("Choose"); }).get();
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(*later, std::nullopt);
}

TEST_F(DialogsTest, DialogsOneAfterTheOtherUnderTheDarkVariant)
{
    // The dark variant is what a dark desktop gets; a chooser freed while GTK still used it broke there.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // Eight rounds of open and cancel under the dark variant; each round must end with an ok
    // result.
    for (int round = 0; round < 8; ++round) {
        auto task = std::async(std::launch::async, [&] { return dialogs.pick_file("Choose", {"Archive", {"*.zip"}}); });
        auto choice = answered_with(
            task, [](GtkFileChooserDialog* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
        ASSERT_TRUE(choice.ok()) << round;
    }
    // Put back so later tests in the process start from the light setting.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// On the test thread, which is the main thread, the pick cannot wait for its own dialog, so it
// answers an error instead of blocking.
TEST_F(DialogsTest, ADialogCannotBeAwaitedOnTheMainThread) { EXPECT_FALSE(dialogs.pick_folder("Choose").ok()); }

} // namespace
} // namespace kestrun::test
