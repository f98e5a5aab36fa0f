// The sending side of a Kermit transfer: Send-Init, then per file its
// header, its data (as many packets in flight as the window allows) and its
// end, then the break that ends the batch.
#pragma once

#include <string>
#include <vector>

#include "transfer/kermit_session.h"

namespace kermit {

// True when the whole batch went and the break was acknowledged. On
// failure `reason` holds what ended it (the remote's own text after an E
// packet).
bool RunSender(Session& session, const std::vector<std::string>& files, std::string& reason);

}  // namespace kermit
