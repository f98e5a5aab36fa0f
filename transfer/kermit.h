// Kermit file transfer, both directions, on the transfer thread. Classic
// stop-and-wait packets with every peer; long packets, the CRC block check
// and sliding windows when the peer offers them too (unless the profile
// forces the classic exchange).
#pragma once

#include <string>
#include <vector>

#include "transfer/link.h"

// Receives a batch into the download directory. Returns the number of files
// received completely, 0 when the transfer failed.
TransferResult KermitReceive(TransferLink& link);

// Sends the files in order. Returns 1 when the whole batch went, 0 otherwise.
TransferResult KermitSend(TransferLink& link, const std::vector<std::string>& files);

// Fills the Kermit row's engine columns.
void RegisterKermitEngines();
