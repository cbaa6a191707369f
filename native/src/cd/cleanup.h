#pragma once
// Start-up clean-up of CD import work folders left by a program that is no longer running.

#include <cstddef>

namespace orbo::cd {

struct CleanupReport {
  std::size_t textsRead = 0;       // collection texts read (the collection, previous copy, backups)
  std::size_t foldersRemoved = 0;  // work folders deleted
};

// Removes abandoned work folders in `cd-imports`. Files a finished import adopted into the audio
// library are deleted unless the collection, its previous copy or a daily backup names them; when
// those cannot all be read, such folders are left for a later start. Failures only skip work.
// Without an import folder, or with no finished import in it, no collection text is read.
CleanupReport cleanup_abandoned_imports();

}  // namespace orbo::cd
