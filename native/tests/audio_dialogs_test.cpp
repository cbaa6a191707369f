// The GTK dialogs answer a command on a worker thread through the main loop. Runs only in the
// program build with a display (for example under xvfb-run).
#ifdef ORBO_WITH_SHELL
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "shell/gtk_dialogs.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

GtkFileChooserDialog* visible_dialog() {
  GList* tops = gtk_window_list_toplevels();
  GtkFileChooserDialog* found = nullptr;
  for (GList* it = tops; it; it = it->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      found = GTK_FILE_CHOOSER_DIALOG(it->data);
  g_list_free(tops);
  return found;
}

// The file chooser dialog GTK shows for the native dialog (no portal under a bare X server).
GtkFileChooserDialog* wait_for_dialog() {
  for (int i = 0; i < 2000; ++i) {
    pump();
    if (auto* d = visible_dialog()) return d;
    g_usleep(5000);
  }
  return nullptr;
}

template <typename T>
std::optional<T> wait_for(std::future<T>& f) {
  for (int i = 0; i < 2000; ++i) {
    pump();
    if (f.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) return f.get();
  }
  return std::nullopt;
}

// Asks on a worker thread of its own, as a command does; never blocks the test when unanswered.
template <typename F>
auto on_worker(F f) {
  using T = decltype(f());
  auto p = std::make_shared<std::promise<T>>();
  auto fut = p->get_future();
  std::thread([p, f] { p->set_value(f()); }).detach();
  return fut;
}

class AudioDialogsTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    dialogs = std::make_shared<GtkDialogs>(nullptr);
  }
  void TearDown() override {
    // Whatever failed, no dialog stays open with a worker waiting on it.
    if (dialogs)
      while (auto* d = visible_dialog()) {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        pump();
      }
    DataHomeTest::TearDown();
  }
  std::shared_ptr<GtkDialogs> dialogs;
};

TEST_F(AudioDialogsTest, DialogsAnswerAWorkerThread) {
  write(home() / "a.flac", "a");
  auto d = dialogs;
  auto files = on_worker([d] { return d->pick_files({"Audio", {"mp3", "flac"}}); });
  GtkFileChooserDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  ASSERT_NE(gtk_file_chooser_get_filter(chooser), nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)), "Audio");
  // The chooser loads the folder in the background; select once it is there.
  gtk_file_chooser_set_current_folder(chooser, home().c_str());
  bool selected = false;
  for (int i = 0; i < 1000 && !selected; ++i) {
    pump();
    gtk_file_chooser_select_filename(chooser, (home() / "a.flac").c_str());
    char* f = gtk_file_chooser_get_filename(chooser);
    selected = f && home() / "a.flac" == f;
    g_free(f);
    if (!selected) g_usleep(5000);
  }
  ASSERT_TRUE(selected);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto picked = wait_for(files);
  ASSERT_TRUE(picked && *picked);
  ASSERT_EQ((*picked)->size(), 1u);
  EXPECT_EQ((*picked)->front().path, home() / "a.flac");

  // Cancel gives no answer.
  auto folder = on_worker([d] { return d->pick_folder(); });
  dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto none = wait_for(folder);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace orbo::testing
#endif
