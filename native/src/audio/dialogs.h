#pragma once
// The folder and file dialogs the audio commands show, behind an interface: the program uses the
// GTK native file chooser (shell/gtk_dialogs.h); tests and desktop end-to-end runs answer from a
// script instead.
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbo {

// One thing the user picked. A choice that is not on the local file system (a network location
// offered by the dialog) has no path and carries the reason instead.
struct DialogChoice {
  std::optional<std::filesystem::path> path;
  std::string reason;  // when there is no path
};

struct FileFilter {
  std::string name;                     // "Audio"
  std::vector<std::string> extensions;  // without the dot, in order: "mp3", "flac", ...
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // One folder, no title. Nothing when cancelled.
  virtual std::optional<DialogChoice> pick_folder() = 0;
  // Several files with one named filter, in the order the dialog gives them. Nothing when
  // cancelled.
  virtual std::optional<std::vector<DialogChoice>> pick_files(const FileFilter& filter) = 0;
  // Where to save a file, starting with `suggested` as its name; an existing file is replaced
  // only when the person confirms it. Nothing when cancelled (and where no one can be asked).
  virtual std::optional<DialogChoice> save_file(const std::string& suggested, const FileFilter& filter) {
    (void)suggested;
    (void)filter;
    return std::nullopt;
  }
};

// Answers every dialog with "cancelled" (no person to ask).
class CancelledDialogs : public Dialogs {
 public:
  std::optional<DialogChoice> pick_folder() override { return std::nullopt; }
  std::optional<std::vector<DialogChoice>> pick_files(const FileFilter&) override { return std::nullopt; }
};

// Answers from a queue, one answer per dialog shown. Each answer is one JSON line:
//   {"paths": ["/abs/a.flac", "/abs/b.mp3"]}   the files (or, for a folder dialog, the first path)
//   {"cancel": true}                             the user cancelled
// A path that does not begin with "/" stands for a choice that is not on the local file system.
// Answers come from lines pushed in memory and, when a script file is named, from the lines of
// that file not yet used (the file may grow while the program runs). No answer left: cancelled.
class ScriptedDialogs : public Dialogs {
 public:
  ScriptedDialogs() = default;
  explicit ScriptedDialogs(std::filesystem::path script) : script_(std::move(script)) {}

  void push(std::string json_line);
  // How many answers were used so far.
  size_t used() const;

  std::optional<DialogChoice> pick_folder() override;
  std::optional<std::vector<DialogChoice>> pick_files(const FileFilter& filter) override;
  // The first path of the next answer.
  std::optional<DialogChoice> save_file(const std::string& suggested, const FileFilter& filter) override;

 private:
  std::optional<std::vector<DialogChoice>> next();

  mutable std::mutex mutex_;
  std::filesystem::path script_;
  size_t script_lines_used_ = 0;
  size_t used_ = 0;
  std::deque<std::string> queue_;
};

// The environment variable naming a dialog script.
inline constexpr const char* kScriptedDialogsEnv = "ORBO_SCRIPTED_DIALOGS";

// ScriptedDialogs reading the file named by ORBO_SCRIPTED_DIALOGS when it is set, else
// CancelledDialogs. The shell replaces this with the GTK dialogs unless a script is named.
std::shared_ptr<Dialogs> default_dialogs();

// True when ORBO_SCRIPTED_DIALOGS names a script.
bool scripted_dialogs_requested();

}  // namespace orbo
