// A transfer request: what the user-interface thread (or a script, or the
// host's automatic start) hands the transfer thread, by value.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum TransferDirection : uint8_t { NoDirection = 0, Upload = 1, Download = 2 };

// Most files one transfer sends.
constexpr int MAX_TRANSFER_FILES = 800;

// 1 complete, 0 failed or cancelled; YMODEM, ZMODEM and the Kermit receiver
// return the number of files moved.
using TransferResult = uint16_t;

// Built before the thread starts and copied into it (StartTransfer,
// transfer/threads.h); the thread's copy is the only one it reads. protocol
// holds a TransferProtocol code (transfer/protocols.h).
struct TransferRequest {
  uint16_t protocol = 0;
  uint8_t direction = NoDirection;
  char file_name[256] = {};       // upload: the one file; download: the local name
  char host_file_name[256] = {};  // IND$FILE host data set
  // download: an existing file_name may be replaced (the user confirmed it,
  // or a script named it); otherwise the data go under a free name.
  bool replace_existing = false;
  std::vector<std::string> file_list;  // list protocols, at most MAX_TRANSFER_FILES
  uint16_t file_count = 0;

  // Empties the file list and its count.
  void ClearFileList();
  // The first file_count names of the file list: the files a list
  // protocol sends.
  std::vector<std::string> ListedFiles() const;
};

// The running transfer's cancel flag, polled by every engine: cleared when a
// transfer starts, set by the statistics dialog's Cancel, a failed protocol,
// the program's end or the end of the script that started the transfer.
std::atomic<uint16_t>& transfer_cancel();
