/*
 * Shows GTK native file choosers for GtkDialogs. Each public call goes through ask: on the main
 * thread ask runs the dialog in a nested loop, and from a worker it queues show_dialog on the
 * default main context and blocks on the Request's promise. make_dialog turns a Request into a
 * chooser, result_of turns the response into choices, and choice_of turns each picked GFile into a
 * path or a reason. The parent pointer is weak, so a closed window leaves later dialogs with no
 * parent instead of a dangling one.
 */
#include "shell/gtk_dialogs.h"

#include <future>
#include <string>
#include <thread>

namespace orbo {

namespace {

struct Request {
  // Points at GtkDialogs::parent_ itself, so the dialog sees the value as it is when shown, which
  // is null if the window has gone by then.
  GtkWindow* const* parent = nullptr;  // read on the main thread, where the window lives
  bool folder = false;
  const FileFilter* filter = nullptr;
  const std::string* save_name = nullptr;  // a save dialog with this name to start from
  std::promise<std::optional<std::vector<DialogChoice>>> answer;
};

DialogChoice choice_of(GFile* file) {
  DialogChoice c;
  // A file with no local path, possible because local_only is off, gives a choice with no path set
  // and a reason naming its URI.
  if (char* path = g_file_get_path(file)) {
    c.path = std::filesystem::path(path);
    g_free(path);
  } else {
    char* uri = g_file_get_uri(file);
    c.reason = std::string("not a local path: ") + (uri ? uri : "");
    g_free(uri);
  }
  return c;
}

// A case-insensitive glob for one extension: "mp3" -> "*.[mM][pP]3".
std::string pattern_of(const std::string& ext) {
  std::string p = "*.";
  for (char ch : ext) {
    if (g_ascii_isalpha(ch)) {
      p += '[';
      p += g_ascii_tolower(ch);
      p += g_ascii_toupper(ch);
      p += ']';
    } else {
      p += ch;
    }
  }
  return p;
}

GtkFileChooserNative* make_dialog(const Request& r) {
  // The folder flag wins over save: a request with both selects a folder.
  const GtkFileChooserAction action = r.folder      ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : r.save_name ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* d = gtk_file_chooser_native_new(nullptr, r.parent ? *r.parent : nullptr, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(chooser, FALSE);  // a remote pick is reported, not hidden
  if (r.save_name) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, r.save_name->c_str());
  }
  if (!r.folder) {
    // Open dialogs allow several files; save dialogs yield a single name.
    gtk_file_chooser_set_select_multiple(chooser, r.save_name ? FALSE : TRUE);
    if (r.filter) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, r.filter->name.c_str());
      for (const auto& ext : r.filter->extensions) gtk_file_filter_add_pattern(f, pattern_of(ext).c_str());
      gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
      gtk_file_chooser_set_filter(chooser, f);
    }
  }
  return d;
}

std::optional<std::vector<DialogChoice>> result_of(GtkFileChooserNative* d, gint response) {
  // Cancel, closing the dialog, or any response other than accept gives nullopt, and so does an
  // accept that returns no files.
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  std::vector<DialogChoice> out;
  GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
  for (GSList* it = files; it; it = it->next) out.push_back(choice_of(G_FILE(it->data)));
  g_slist_free_full(files, g_object_unref);
  if (out.empty()) return std::nullopt;
  return out;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* r = static_cast<Request*>(data);
  r->answer.set_value(result_of(GTK_FILE_CHOOSER_NATIVE(dialog), response));
  // `r` is not touched after set_value, because the woken worker may already have destroyed it;
  // this only drops make_dialog's reference.
  g_object_unref(dialog);
}

// Runs on the main thread: shows the dialog and answers when the user closes it.
gboolean show_dialog(gpointer data) {
  auto* r = static_cast<Request*>(data);
  GtkFileChooserNative* d = make_dialog(*r);
  g_signal_connect(d, "response", G_CALLBACK(on_response), r);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  // One-shot source: it is removed once the dialog is shown, and the answer comes later through
  // on_response.
  return G_SOURCE_REMOVE;
}

std::optional<std::vector<DialogChoice>> ask(GtkWindow* const* parent, bool folder, const FileFilter* filter,
                                             bool on_main_thread, const std::string* save_name = nullptr) {
  Request r;
  r.parent = parent;
  r.folder = folder;
  r.filter = filter;
  r.save_name = save_name;
  if (on_main_thread) {
    GtkFileChooserNative* d = make_dialog(r);
    // Blocks in a nested main loop until the user answers.
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(d));
    auto out = result_of(d, response);
    g_object_unref(d);
    return out;
  }
  auto answer = r.answer.get_future();
  // Always through the main loop's queue: g_main_context_invoke would run the dialog right here
  // on the worker whenever the main thread happens not to hold the context at that moment.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, show_dialog, &r, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return answer.get();  // `r` outlives the dialog: the answer is its last use
}

}  // namespace

GtkDialogs::GtkDialogs(GtkWindow* parent) : parent_(parent), main_thread_(std::this_thread::get_id()) {
  // The weak pointer sets parent_ to null when the window is finalized, and a later Request sees
  // that through its pointer to parent_.
  if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

GtkDialogs::~GtkDialogs() {
  // Must be removed while parent_ still exists, or GObject would later write into the freed
  // object.
  if (parent_) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

std::optional<DialogChoice> GtkDialogs::pick_folder() {
  auto a = ask(&parent_, true, nullptr, std::this_thread::get_id() == main_thread_);
  if (!a) return std::nullopt;
  // result_of never returns an empty vector, so front() is the single folder or save choice.
  return a->front();
}

std::optional<std::vector<DialogChoice>> GtkDialogs::pick_files(const FileFilter& filter) {
  return ask(&parent_, false, &filter, std::this_thread::get_id() == main_thread_);
}

std::optional<DialogChoice> GtkDialogs::save_file(const std::string& suggested, const FileFilter& filter) {
  auto a = ask(&parent_, false, &filter, std::this_thread::get_id() == main_thread_, &suggested);
  if (!a) return std::nullopt;
  return a->front();
}

std::shared_ptr<Dialogs> make_program_dialogs(GtkWindow* parent) {
  if (scripted_dialogs_requested()) return default_dialogs();
  return std::make_shared<GtkDialogs>(parent);
}

}  // namespace orbo
