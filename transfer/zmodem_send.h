// ZMODEM sender: uploads a list of files in one session, streaming data
// subpackets and resuming wherever the receiver asks (ZRPOS).
#pragma once

#include <string>
#include <vector>

#include "transfer/link.h"
#include "transfer/zmodem_link.h"

// Sends the files of `files` (full paths) in order. Returns the number of
// files opened for sending when the session ended normally, else 0. The
// receive thread must already be suspended.
TransferResult ZmodemSend(TransferLink& link, const std::vector<std::string>& files,
                          ZmodemMemory& memory = zmodem_memory);
