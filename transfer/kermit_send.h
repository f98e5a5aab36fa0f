// The sending side of a Kermit transfer: Send-Init, then per file its
// header, its attributes (when both offer them), its data (as many packets
// in flight as the window allows) and its end, then the break that ends the
// batch.
#pragma once

#include <string>
#include <vector>

#include "transfer/kermit_session.h"

namespace kermit {

struct SendOutcome {
  bool ok = false;      // the batch ended with an acknowledged break
  int sent = 0;         // files the receiver took whole
  int refused = 0;      // files it refused (attributes, X) or cancelled (Z)
  std::string reason;   // what ended a failed transfer (the remote's own
                        // text after an E packet)
};

// Sends the files in order. The receiver may refuse a file (in its answer
// to the attributes, or with an X in the answer to a data packet): the file
// ends with a discarding Z and the next one follows; a Z there refuses the
// rest of the batch, which ends with the break.
SendOutcome RunSender(Session& session, const std::vector<std::string>& files);

}  // namespace kermit
