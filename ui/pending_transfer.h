// The transfer being prepared on the user-interface thread: what the
// Transfer dialogs, the IND$FILE names dialog and a file drop have chosen so
// far. The start routines (ui/transfer_ui.h) copy it into the request they
// hand to the transfer thread; the thread never reads it.
#pragma once

#include <cstdint>

#include "transfer/request.h"

struct PendingTransfer : TransferRequest {
  // Chosen in advance by a file drop: the Upload command skips its dialogs
  // and sends with it; cleared when that upload starts.
  uint16_t presetProtocol = 0;
};

extern PendingTransfer transfer_request;
