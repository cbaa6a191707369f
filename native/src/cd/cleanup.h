#pragma once
// Start-up clean-up of CD import work folders left by a program that is no longer running.

namespace orbo::cd {

// Removes abandoned work folders in `cd-imports`. Files a finished import adopted into the audio
// library are deleted unless the collection, its previous copy or a daily backup names them; when
// those cannot all be read, such folders are left for a later start. Failures only skip work.
void cleanup_abandoned_imports();

}  // namespace orbo::cd
