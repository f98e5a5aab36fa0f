// CompuServe B+ session: the file layer over the packet link. The host
// names the file and the direction; one session moves one file (download
// with resume, or upload), reports through the statistics texts and the
// session log, and leaves the line in the terminal's settings.
#pragma once

#include <functional>
#include <string>

#include "transfer/cisb_link.h"
#include "transfer/link.h"

struct CisbSessionOptions {
  // The host's first packet has begun and its DLE 'B' was consumed by the
  // receive thread (an automatic start): the first wait starts at the
  // sequence digit. Every other wait starts at the start of a packet.
  bool enter_at_sequence = false;
  // A session the user started: wait a second, then answer as to an ENQ.
  bool answer_enquiry = false;
  // The file the user (or the user's script) chose to send; the host's
  // upload request then sends it.
  std::string trusted_upload;
  // Without one, a host's upload request asks the user which file to send
  // (the host's name given as a suggestion): the path chosen, empty when
  // the user chose none. Without either, nothing is sent: the host gets
  // the failure for a file that cannot be opened.
  std::function<std::string(const std::string& host_name)> choose_upload;
  int byte_timeout_s = CisbLink::kByteTimeoutSeconds;
};

// Runs one session over `cisb` (buffers allocated when missing) on the
// transfer link's line. 1 when the file moved, 0 otherwise.
TransferResult CisbRunSession(TransferLink& link, CisbLink& cisb, const CisbSessionOptions& options);

// The program's one link record: its negotiated download resume and high
// quoting are kept between sessions.
CisbLink& ProgramCisbLink();
