#include "shell/end_requests.h"

namespace vexlo {

EndRequests::EndRequests(void (*wake)()) : wake_(wake) {}
EndRequests::~EndRequests() = default;

}  // namespace vexlo
