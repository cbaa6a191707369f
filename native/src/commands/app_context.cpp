#include "commands/app_context.h"

namespace orbo {

AppContext::AppContext() {}

AppContext::~AppContext() = default;

}  // namespace orbo
