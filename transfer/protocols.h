// The protocol table: everything the program knows about each transfer
// protocol, one row each. The Transfer Protocols dialogs, the file choice,
// the automatic starts, the dialing directory's `protocol` field, the REXX
// transfer requests and the transfer threads all read it.
//
// Engines live in libraries of their own and fill their row's engine
// columns at start-up (RegisterTransferEngine); the table itself knows no
// engine. A protocol whose row has no engine registered does nothing and
// reports 0.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "transfer/request.h"

struct TransferLink;

// Protocol codes as TransferRequest::protocol holds them. The values mix
// small numbers and dialog button ids.
enum TransferProtocol : uint16_t {
  NoProtocol = 0,
  XmodemChecksum = 1,
  XmodemCrc = 2,
  Xmodem1K = 3,
  YmodemBatch = 4,
  YmodemG = 5,
  CisB = 150,
  CisBAuto = 151,
  IndFile = 221,
  Kermit = 222,
  Zmodem = 231,
  Ascii = 711,
};

// The Transfer Protocols dialog templates: one for downloads, one for
// uploads. Both use the rows' button ids.
constexpr int kDownloadProtocolsDialog = 225;
constexpr int kUploadProtocolsDialog = 266;

// What an upload takes from the user.
enum class UploadFiles : uint8_t {
  kNone,  // the protocol names its files itself
  kOne,   // one file, chosen in a single-selection file dialog
  kList,  // up to MAX_TRANSFER_FILES, multiple selection
};

// What a download asks for before it starts.
enum class DownloadNames : uint8_t {
  kSenderNames,       // the sender names the files
  kLocalName,         // Enter File Name
  kLocalAndHostName,  // the PC and host names of IND$FILE
};

struct ProtocolInfo {
  TransferProtocol code;
  const char* name;  // the code's name, "XmodemChecksum"
  // The radio button of the Transfer Protocols dialogs (0: none) and its
  // text. A dialing-directory entry's `protocol` field holds this id.
  int button_id;
  const char* button_text;
  const char* dial_info_text;  // how Dial Info shows an entry's protocol
  const char* drop_help_name;  // the name Drop Help gives it; null: "unknown "
  // The Protocol statistics text the upload thread shows before the engine
  // runs; null when the engine shows its own.
  const char* upload_stat_text;
  bool downloads;  // runs (and is offered) as a download
  bool uploads;    // runs (and is offered) as an upload
  UploadFiles upload_files;
  DownloadNames download_names;
  // The upload thread leaves the file list as it is afterwards.
  bool upload_keeps_list;
  // An automatic download of this protocol sounds the alarm afterwards.
  bool auto_start_alarm;
  // REXX transfer request codes (0: none) and how many names an upload
  // request takes at most.
  uint8_t rexx_upload_code;
  uint8_t rexx_download_code;
  int rexx_max_names;
};

// Every row, in the dialogs' button order; rows without a button last.
std::span<const ProtocolInfo> Protocols();
// The row of a code; null for 0 and unknown codes.
const ProtocolInfo* FindProtocol(uint16_t code);
// The row whose button (or dialing-directory value) is `button_id`.
const ProtocolInfo* ProtocolByButton(int button_id);
// Button id (or dialing-directory value) -> protocol code; 0 when unknown.
uint16_t ProtocolFromButton(int button_id);
// The row and direction of a REXX transfer request code; null when the
// code asks for no transfer.
const ProtocolInfo* ProtocolByRexxCode(int code, TransferDirection* direction);

bool Runs(const ProtocolInfo& protocol, TransferDirection direction);
// Whether the dialog for `direction` has a button for it.
bool OfferedIn(const ProtocolInfo& protocol, TransferDirection direction);
// Files one upload sends: 0, 1 or MAX_TRANSFER_FILES.
int MaxUploadFiles(const ProtocolInfo& protocol);
// Whether uploads of `code` send a file list (false for unknown codes).
bool IsListProtocol(uint16_t code);

// ---------------------------------------------------------------------------
// Engine columns.

// One direction of a protocol engine, called on the transfer thread.
using TransferRunner = std::function<TransferResult(TransferLink& link, const TransferRequest& request)>;

// How the transfer thread frames an engine's run.
enum class EngineFrame : uint8_t {
  kPausedLineMode,  // receive thread suspended, 8-N-1 transfer line mode
  kPaused,          // receive thread suspended; the engine sets the line up
  kReaderRuns,      // receive thread keeps running (the remote echo shows)
};

struct ProtocolEngine {
  TransferRunner run;  // empty: no engine
  EngineFrame frame = EngineFrame::kPaused;
};

// Fills (or, with an empty runner, clears) one engine column. False when
// the code has no row or the protocol does not run in that direction.
bool RegisterTransferEngine(uint16_t protocol, TransferDirection direction, TransferRunner runner,
                            EngineFrame frame = EngineFrame::kPaused);
// The engine registered for the code and direction (empty when none).
ProtocolEngine FindEngine(uint16_t protocol, TransferDirection direction);
