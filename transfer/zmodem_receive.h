// ZMODEM receiver: downloads the files a remote sender offers into the
// download directory, with crash recovery (a file that exists already is
// continued from its length when zmodem_recovery is set).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/link.h"
#include "transfer/zmodem_session.h"

// Free bytes where downloads go, or -1 when unknown.
int64_t FreeDiskSpace(TransferLink& link);

// Receives files until the sender finishes. Returns the number of files
// received completely. The receive thread must already be suspended.
TransferResult ZmodemReceive(TransferLink& link, ZmodemMemory& memory = zmodem_memory);

// The local name for a sender's file name and the rest of its file
// information: the last path component kept whole and made safe (no
// directories, no "." or "..", no control characters).
std::string ZmodemLocalName(std::string_view sent_name, bool has_fields);
