// The transfer being prepared on the user-interface thread: what the
// Transfer dialogs, the IND$FILE names dialog and a file drop have chosen so
// far. The start routines (ui/transfer_ui.h) copy it into the request they
// hand to the transfer thread; the thread never reads it.
#pragma once

#include <cstdint>

#include "transfer/request.h"

struct PendingTransfer : TransferRequest {
  // Chosen in advance (a file drop, then the Upload it posts): the Download
  // and Upload commands skip the Transfer Protocols dialog, an upload its
  // file choice too; cleared when the transfer is handed over.
  uint16_t presetProtocol = 0;
};

extern PendingTransfer transfer_request;
