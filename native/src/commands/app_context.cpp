/*
 * Connects the collection store's hooks to shared state: each collection write first flushes
 * pending cover files, and daily backups are dated by backup_clock.
 */
#include "commands/app_context.h"

#include "store/backups.h"

namespace orbo {

AppContext::AppContext() {
  collection.set_before_write_hook([this] { return pending_covers.flush(); });
  collection.set_daily_backup_hook([this](const std::filesystem::path& dir, const CollectionStore::CurrentBytes& bytes) {
    make_daily_backup(dir, bytes, backup_clock());
  });
}

AppContext::~AppContext() = default;

}  // namespace orbo
