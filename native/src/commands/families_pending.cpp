// Families whose commands are not built yet register nothing. Delete a family's line when its
// own file defines the function.
#include "commands/command_table.h"

namespace orbo {
}  // namespace orbo
