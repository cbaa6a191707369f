// save_export
#include <atomic>
#include <cerrno>
#include <memory>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "platform/fs.h"

namespace orbo {

namespace {

constexpr const char* kNotAnExport = "That is not an export file name.";
constexpr const char* kChooseLocalFile = "Choose a local file.";
constexpr const char* kCouldNotSave = "Could not save the export: ";

// The two export files the page writes, with the filter each dialog offers.
std::optional<FileFilter> export_filter(const std::string& name) {
  if (name == "orbo-collection.json") return FileFilter{"JSON", {"json"}};
  if (name == "orbo-collection.csv") return FileFilter{"CSV", {"csv"}};
  return std::nullopt;
}

}  // namespace

void register_export_commands(CommandTable& t) {
  // Asks where to save an export and writes it there safely (temporary file beside it, flushed,
  // renamed into place). The page names only which export it is; the place is the person's choice.
  t.add({"save_export", {{"name", argtype::String}, {"data", argtype::String}}, [](const json& args, AppContext& ctx) {
           const std::string& name = args["name"].get_ref<const std::string&>();
           auto filter = export_filter(name);
           if (!filter) return Reply::fail(kNotAnExport);
           auto dialogs = std::atomic_load(&ctx.dialogs);
           auto choice = dialogs ? dialogs->save_file(name, *filter) : std::nullopt;
           if (!choice) return Reply::none();
           if (!choice->path || !choice->path->is_absolute()) return Reply::fail(kChooseLocalFile);
           if (fs::lkind(*choice->path) == fs::Kind::Directory) return Reply::fail(std::string(kCouldNotSave) + fs::reason(EISDIR));
           auto written = fs::write_file_atomically(*choice->path, args["data"].get_ref<const std::string&>());
           if (!written) return Reply::fail(kCouldNotSave + written.error());
           return Reply::of(choice->path->string());
         }});
}

}  // namespace orbo
