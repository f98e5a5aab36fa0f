// YMODEM batch and YMODEM-G: several files in one transfer, each announced
// by a block 0 header carrying its name and size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/transfer.h"

constexpr int kYmodemBatchMode = 4;
constexpr int kYmodemGMode = 5;

// CRC frame with SOH for 128 data bytes and STX for 1,024; returns its length.
int BuildYmodemFrame(const uint8_t* data, uint8_t* frame, int block_size, uint8_t block_number);

// Receives files into the download directory until the sender's empty
// header. Mode 4 batch or 5 G. Returns the number of files received whole.
TransferResult YmodemReceive(TransferLink& link, int mode);

// Sends the files of the list; the receiver's start character (C or G)
// chooses batch or G. Returns the number of files when the whole batch went
// out, 0 otherwise.
TransferResult YmodemSend(TransferLink& link, const std::vector<std::string>& files);
