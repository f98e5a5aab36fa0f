// The one transfer request: what the user-interface thread (or a script, or
// a file drop) asks the next transfer thread to do.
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

// The user-interface thread fills it before the thread starts; the transfer
// thread reads it. cancelTransfer is polled by every engine. protocol holds
// a TransferProtocol code (transfer/protocols.h).
struct TransferRequest {
  uint16_t protocol = 0;
  // Chosen in advance by a script or a file drop: the start routines skip
  // their dialogs, copy it into protocol and clear it.
  uint16_t presetProtocol = 0;
  uint8_t direction = NoDirection;
  char file_name[256] = {};       // upload: the one file; download: the local name
  char host_file_name[256] = {};  // IND$FILE host data set
  // download: an existing file_name may be replaced (the user confirmed it,
  // or a script named it); otherwise the data go under a free name.
  bool replace_existing = false;
  std::vector<std::string> file_list;  // list protocols, at most MAX_TRANSFER_FILES
  uint16_t file_count = 0;
  std::atomic<uint16_t> cancelTransfer{0};

  // Empties the file list and its count.
  void ClearFileList();
  // The first file_count names of the file list: the files a list
  // protocol sends.
  std::vector<std::string> ListedFiles() const;
};

extern TransferRequest transfer_request;
