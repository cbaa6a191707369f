#pragma once
// Temporary files a killed program leaves behind: partial writes of the collection, its previous
// copy, the daily backups and the covers.
#include <cstddef>
#include <filesystem>

namespace orbo {

// Removes the temporary files of the collection (collection.json.<n>.tmp,
// collection.backup.json.<n>.tmp), of the daily backups and of the covers, by those exact name
// patterns only. Call it while holding the collection lock, before anything is saved. Answers
// how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& dataDir);

}  // namespace orbo
