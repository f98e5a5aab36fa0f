// ZMODEM in the program: the engines it puts in the protocol table, and the
// automatic download that the host starts by sending "rz" CR.
#pragma once

#include "transfer/threads.h"

// Fills the Zmodem row's download and upload engine columns. Called by
// RegisterProtocolEngines at start-up; tests call it too.
void RegisterZmodemEngines();

// Sets the transfer request to a ZMODEM download: protocol Zmodem,
// direction Download, cancel flag cleared. False (and nothing changed)
// while a transfer runs.
bool PrepareAutoZmodem();

// What the main window does on WM_AUTO_ZMODEM without a dialog: prepares
// the request and starts the download thread. False while a transfer runs.
bool StartAutoZmodem(const TransferEnvironment& env = {});
