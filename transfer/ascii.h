// ASCII transfers: a file typed to the remote line by line, or everything
// received captured until the line goes quiet. No framing, no checking.
#pragma once

#include <string>

#include "transfer/link.h"

// Captures into `path` until 10 seconds pass without data or the user
// cancels. Result 1, or 0 when the file cannot be created.
TransferResult AsciiReceive(TransferLink& link, const std::string& path);

// Sends the file in pieces of at most 79 bytes ending at a line feed, with
// the import delay between them. Result 1, or 0 when it cannot be opened.
TransferResult AsciiSend(TransferLink& link, const std::string& path);

// Fills the engine columns of Ascii. The receiver keeps the line's framing
// as it is; the sender leaves the receive thread running so the remote
// echo reaches the terminal.
void RegisterAsciiEngines();
