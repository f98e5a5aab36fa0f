// The receiving side of a Kermit transfer: answers the Send-Init, creates
// each announced file in the download directory (under a name confined to
// it), writes the data packets in order (holding those that arrive ahead of
// a gap while a window is in use) and counts the files that ended whole.
#pragma once

#include <string>

#include "transfer/kermit_session.h"

namespace kermit {

struct ReceiveOutcome {
  bool ok = false;       // the batch ended with an acknowledged break
  int files = 0;         // files received completely
  int refused = 0;       // files we refused (longer than the free space)
  std::string reason;    // what ended a failed transfer
};

ReceiveOutcome RunReceiver(Session& session);

}  // namespace kermit
