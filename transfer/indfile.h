// IND$FILE: downloads a host data set through a 3270 protocol converter.
// The program types the host command; the host shows the file as a series
// of packet screens, each answered with Enter, until an end packet.
#pragma once

#include <string>
#include <string_view>

#include "transfer/indfile_decode.h"
#include "transfer/link.h"

struct IndFileOptions {
  // The wait for a screen gives up after this long without a byte.
  int silence_seconds = 60;
};

// "IND$FILE GTP name", the options of the settings, and CR.
std::string IndHostCommand(std::string_view host_name, bool ascii, bool crlf);

// Downloads `host_name` into `local_path` (created or replaced). 1 when
// the end packet came, 0 otherwise (a cancel included).
TransferResult IndFileDownload(TransferLink& link, IndScreenDecoder& decoder, const std::string& local_path,
                               std::string_view host_name, const IndFileOptions& options = {});

// Fills the IndFile row's download column.
void RegisterIndFileEngines();
