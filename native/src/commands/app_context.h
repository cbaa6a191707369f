#pragma once
// State kept for the life of the process and shared by the commands.
#include <chrono>
#include <functional>

#include "audio/dialogs.h"
#include "cd/rip_job.h"
#include "core/breakable_lock.h"
#include "store/file_scope.h"
#include "platform/fs.h"
#include "store/collection_file.h"
#include "store/doc_cache.h"

namespace orbo {

struct AppContext {
  AppContext();
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  CollectionStore collection;  // holds the collection lock
  DocCache doc_cache;          // the document last read or written, item by item (under the collection lock)
  BreakableLock audio_lock;    // every write to the audio library, and a move of it
  FileScope file_scope;        // what local-file addresses may reach
  fs::PendingFlushes pending_covers;  // cover files saved but not yet flushed (the next collection save does)
  cd::CdJobTable cd_jobs;      // the CD import job slot (its destructor cancels and waits for a running rip)
  // The time that dates daily backups (tests set it).
  std::function<std::chrono::system_clock::time_point()> backup_clock = [] { return std::chrono::system_clock::now(); };
  std::shared_ptr<Dialogs> dialogs = default_dialogs();  // folder and file dialogs (the shell sets the GTK ones)
};

}  // namespace orbo
