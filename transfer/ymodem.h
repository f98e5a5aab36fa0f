// YMODEM batch and YMODEM-G: several files in one transfer, each announced
// by a block 0 header carrying its name and size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/link.h"

// Batch waits for an ACK after every block; G streams without them.
enum class YmodemMode : uint8_t { kBatch, kG };

// CRC frame with SOH for 128 data bytes and STX for 1,024; returns its length.
int BuildYmodemFrame(const uint8_t* data, uint8_t* frame, int block_size, uint8_t block_number);

// Receives files into the download directory until the sender's empty
// header. Returns the number of files received whole.
TransferResult YmodemReceive(TransferLink& link, YmodemMode mode);

// Sends the files of the list; the receiver's start character (C or G)
// chooses batch or G. Returns the number of files when the whole batch went
// out, 0 otherwise.
TransferResult YmodemSend(TransferLink& link, const std::vector<std::string>& files);

// Fills the engine columns of YmodemBatch and YmodemG.
void RegisterYmodemEngines();
