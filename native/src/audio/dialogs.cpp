/*
 * Implements the scripted dialog answers and chooses the default dialogs. Each ScriptedDialogs
 * dialog takes the next answer line, first from the in-memory queue and then from the script file,
 * and turns its JSON into choices. default_dialogs chooses scripted or cancelled answers from the
 * environment.
 */
#include "audio/dialogs.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace orbo {

void ScriptedDialogs::push(std::string json_line) {
  std::lock_guard<std::mutex> g(mutex_);
  queue_.push_back(std::move(json_line));
}

size_t ScriptedDialogs::used() const {
  std::lock_guard<std::mutex> g(mutex_);
  return used_;
}

std::optional<std::vector<DialogChoice>> ScriptedDialogs::next() {
  std::string line;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!queue_.empty()) {
      line = std::move(queue_.front());
      queue_.pop_front();
    } else if (!script_.empty()) {
      std::ifstream in(script_);
      std::string l;
      size_t index = 0;
      while (std::getline(in, l)) {
        if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (index++ == script_lines_used_) {
          line = l;
          ++script_lines_used_;
          break;
        }
      }
    }
    // When no line is left, the dialog is cancelled and used_ does not grow.
    if (line.empty()) return std::nullopt;
    ++used_;
  }
  // Parsing runs outside the lock and throws no exceptions. A line that is not a JSON object, or
  // that says cancel, still counts as used but answers cancelled.
  auto doc = nlohmann::json::parse(line, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || doc.value("cancel", false)) return std::nullopt;
  auto it = doc.find("paths");
  if (it == doc.end() || !it->is_array()) return std::nullopt;
  std::vector<DialogChoice> out;
  for (const auto& p : *it) {
    if (!p.is_string()) continue;
    std::string s = p.get<std::string>();
    if (!s.empty() && s.front() == '/')
      out.push_back(DialogChoice{std::filesystem::path(s), {}});
    else
      out.push_back(DialogChoice{std::nullopt, "not a local path: " + s});
  }
  // A missing paths array, or one with no string, answers cancelled, so front() in the callers
  // never runs on an empty vector.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<DialogChoice> ScriptedDialogs::pick_folder() {
  auto a = next();
  if (!a) return std::nullopt;
  return a->front();
}

std::optional<std::vector<DialogChoice>> ScriptedDialogs::pick_files(const FileFilter&) { return next(); }

std::optional<DialogChoice> ScriptedDialogs::save_file(const std::string&, const FileFilter&) {
  auto a = next();
  if (!a) return std::nullopt;
  return a->front();
}

bool scripted_dialogs_requested() {
  // A variable that is set but empty counts as not requested.
  const char* s = std::getenv(kScriptedDialogsEnv);
  return s && *s;
}

std::shared_ptr<Dialogs> default_dialogs() {
  if (scripted_dialogs_requested()) return std::make_shared<ScriptedDialogs>(std::getenv(kScriptedDialogsEnv));
  return std::make_shared<CancelledDialogs>();
}

}  // namespace orbo
