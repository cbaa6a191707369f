// Families whose commands are not built yet register nothing. Delete a family's line when its
// own file defines the function.
#include "commands/command_table.h"

namespace orbo {
void register_backup_commands(CommandTable&) {}
void register_cover_commands(CommandTable&) {}
void register_release_commands(CommandTable&) {}
}  // namespace orbo
