// ZMODEM in the program: the engines it puts in the protocol table. The
// automatic download that the host starts by sending "rz" CR runs the
// download engine through StartTransfer(AutoDownloadRequest(Zmodem)).
#pragma once

#include "transfer/threads.h"

// Fills the Zmodem row's download and upload engine columns. Called by
// RegisterProtocolEngines at start-up; tests call it too.
void RegisterZmodemEngines();
