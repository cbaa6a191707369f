#pragma once
// The real folder and file dialogs: the GTK native file chooser (the desktop portal's dialog where
// there is one), shown on the GTK main thread on behalf of commands running on worker threads.
#include <gtk/gtk.h>

#include <memory>
#include <thread>

#include "audio/dialogs.h"

namespace orbo {

class GtkDialogs : public Dialogs {
 public:
  // `parent` is the program's window (may be null); the dialogs are modal to it. Construct on
  // the main thread.
  explicit GtkDialogs(GtkWindow* parent);
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  // Both block the calling worker thread until the user answers; called on the main thread they
  // run the dialog in a nested main loop instead.
  std::optional<DialogChoice> pick_folder() override;
  std::optional<std::vector<DialogChoice>> pick_files(const FileFilter& filter) override;
  std::optional<DialogChoice> save_file(const std::string& suggested, const FileFilter& filter) override;

 private:
  GtkWindow* parent_ = nullptr;  // weak: cleared when the window goes
  std::thread::id main_thread_;
};

// What the shell sets as AppContext::dialogs at start-up: the scripted dialogs when
// ORBO_SCRIPTED_DIALOGS names a script (automated runs), else the GTK dialogs for `parent`.
std::shared_ptr<Dialogs> make_program_dialogs(GtkWindow* parent);

}  // namespace orbo
