/*
 * Answers questions about protocols from one constant table and keeps the engines that run them.
 * Codes, button ids and REXX codes are each looked up by a linear search that leads to a row, and
 * the row's flags decide what is allowed. Engines sit in a second array with the same row order
 * and one slot per direction. Registration and lookup both check the row's direction flag before
 * touching a slot, and a mutex guards the slots, while the constant rows need no lock.
 */
#include "transfer/protocols.h"

#include <array>
#include <mutex>

#include "core/commands.h"

namespace {

using enum UploadFiles;
using enum DownloadNames;

// clang-format off
constexpr ProtocolInfo kRows[] = {
    {.code = Ascii, .name = "Ascii", .button_id = 711, .button_text = "Ascii",
     .dial_info_text = "Ascii", .drop_help_name = "ASCII ", .upload_stat_text = "Ascii",
     .downloads = true, .uploads = true, .upload_files = kOne, .download_names = kLocalName,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_ASCII_SEND, .rexx_download_code = REXX_ASCII_RECEIVE, .rexx_max_names = 1},
    {.code = CisB, .name = "CisB", .button_id = 150, .button_text = "CIS B",
     .dial_info_text = "None", .drop_help_name = "CISB ", .upload_stat_text = nullptr,
     // The host names the file it asks for; the one the user picks here is
     // what it gets (a host-named file must be in the download directory).
     .downloads = true, .uploads = true, .upload_files = kOne, .download_names = kSenderNames,
     .upload_keeps_list = true, .auto_start_alarm = false,
     .rexx_upload_code = REXX_CISB_SEND, .rexx_download_code = REXX_CISB_RECEIVE, .rexx_max_names = 1},
    {.code = Kermit, .name = "Kermit", .button_id = 222, .button_text = "Kermit",
     .dial_info_text = "None", .drop_help_name = "Kermit ", .upload_stat_text = nullptr,
     .downloads = true, .uploads = true, .upload_files = kList, .download_names = kSenderNames,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_KERMIT_SEND, .rexx_download_code = REXX_KERMIT_RECEIVE, .rexx_max_names = MAX_TRANSFER_FILES},
    {.code = XmodemChecksum, .name = "XmodemChecksum", .button_id = 234, .button_text = "Xmodem Chk",
     .dial_info_text = "Xmodem Chk", .drop_help_name = "Xmodem Checksum ", .upload_stat_text = "Xmodem Chk",
     .downloads = true, .uploads = true, .upload_files = kOne, .download_names = kLocalName,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_XMODEM_CHK_SEND, .rexx_download_code = REXX_XMODEM_CHK_RECEIVE, .rexx_max_names = 1},
    {.code = XmodemCrc, .name = "XmodemCrc", .button_id = 233, .button_text = "Xmodem Crc",
     .dial_info_text = "Xmodem CRC", .drop_help_name = "Xmodem CRC ", .upload_stat_text = "Xmodem Crc",
     .downloads = true, .uploads = true, .upload_files = kOne, .download_names = kLocalName,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_XMODEM_SEND, .rexx_download_code = REXX_XMODEM_RECEIVE, .rexx_max_names = 1},
    {.code = Xmodem1K, .name = "Xmodem1K", .button_id = 228, .button_text = "1K-Xmodem",
     .dial_info_text = "1K-Xmodem", .drop_help_name = "1K-Xmodem ", .upload_stat_text = "1K_Xmodem",
     .downloads = true, .uploads = true, .upload_files = kOne, .download_names = kLocalName,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_XMODEM_1K_SEND, .rexx_download_code = REXX_XMODEM_1K_RECEIVE, .rexx_max_names = 1},
    {.code = YmodemBatch, .name = "YmodemBatch", .button_id = 232, .button_text = "Ymodem Batch",
     .dial_info_text = "Ymodem Bat", .drop_help_name = "Ymodem Batch ", .upload_stat_text = nullptr,
     .downloads = true, .uploads = true, .upload_files = kList, .download_names = kSenderNames,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_YMODEM_SEND, .rexx_download_code = REXX_YMODEM_RECEIVE, .rexx_max_names = 8},
    {.code = YmodemG, .name = "YmodemG", .button_id = 230, .button_text = "Ymodem G",
     .dial_info_text = "Ymodem G", .drop_help_name = "Ymodem G ", .upload_stat_text = nullptr,
     .downloads = true, .uploads = true, .upload_files = kList, .download_names = kSenderNames,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = REXX_YMODEMG_SEND, .rexx_download_code = REXX_YMODEMG_RECEIVE, .rexx_max_names = 8},
    {.code = Zmodem, .name = "Zmodem", .button_id = 231, .button_text = "Zmodem",
     .dial_info_text = "Zmodem", .drop_help_name = "Zmodem ", .upload_stat_text = "Zmodem",
     .downloads = true, .uploads = true, .upload_files = kList, .download_names = kSenderNames,
     .upload_keeps_list = false, .auto_start_alarm = true,
     .rexx_upload_code = REXX_ZMODEM_SEND, .rexx_download_code = REXX_ZMODEM_RECEIVE, .rexx_max_names = MAX_TRANSFER_FILES},
    {.code = IndFile, .name = "IndFile", .button_id = 221, .button_text = "Ind$file",
     .dial_info_text = "None", .drop_help_name = nullptr, .upload_stat_text = nullptr,
     .downloads = true, .uploads = false, .upload_files = kNone, .download_names = kLocalAndHostName,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = 0, .rexx_download_code = 0, .rexx_max_names = 0},
    // Started by the host only: no button, no dialing-directory value.
    {.code = CisBAuto, .name = "CisBAuto", .button_id = 0, .button_text = nullptr,
     .dial_info_text = nullptr, .drop_help_name = nullptr, .upload_stat_text = nullptr,
     .downloads = true, .uploads = false, .upload_files = kNone, .download_names = kSenderNames,
     .upload_keeps_list = false, .auto_start_alarm = false,
     .rexx_upload_code = 0, .rexx_download_code = 0, .rexx_max_names = 0},
};
// clang-format on

constexpr size_t kRowCount = std::size(kRows);

// The index returned serves both kRows and engines, so a row's position ties it to its engine
// slots. Callers must check for -1 before indexing.
int RowIndex(uint16_t code) {
  if (code == NoProtocol) return -1;
  for (size_t i = 0; i < kRowCount; ++i)
    if (kRows[i].code == code) return static_cast<int>(i);
  return -1;
}

// Anything but Download lands in slot 1, so callers first use Runs to turn away a direction that
// is neither of the two.
int DirectionIndex(TransferDirection direction) { return direction == Download ? 0 : 1; }

std::mutex engine_mutex;
// Sized from the table, so a new row gets its two slots without further change. They start with
// empty runners, which is how a protocol without an engine is recognised.
std::array<std::array<ProtocolEngine, 2>, kRowCount> engines;

}  // namespace

std::span<const ProtocolInfo> Protocols() { return kRows; }

// The pointer leads into the static table, so it stays valid for the whole run and must not be
// freed.
const ProtocolInfo* FindProtocol(uint16_t code) {
  int i = RowIndex(code);
  return i < 0 ? nullptr : &kRows[i];
}

const ProtocolInfo* ProtocolByButton(int button_id) {
  // The row started by the host has button id 0 as its "none" mark; without this test, 0 would
  // find that row instead of nothing.
  if (button_id == 0) return nullptr;
  for (const auto& row : kRows)
    if (row.button_id == button_id) return &row;
  return nullptr;
}

// Ids and codes are different numbers for some rows: button 234 gives code 1, XmodemChecksum,
// while button 231 gives code 231, Zmodem. Convert before comparing a stored id with a code.
uint16_t ProtocolFromButton(int button_id) {
  const ProtocolInfo* row = ProtocolByButton(button_id);
  return row ? row->code : NoProtocol;
}

const ProtocolInfo* ProtocolByRexxCode(int code, TransferDirection* direction) {
  // Rows that REXX cannot request hold 0 in both code columns, so 0 would otherwise match IndFile
  // as an upload, which it does not run.
  if (code == 0) return nullptr;
  for (const auto& row : kRows) {
    if (row.rexx_upload_code == code) {
      // The direction is written only on a match and may be null when the caller needs just the
      // row. After a null result the caller's variable is unchanged.
      if (direction) *direction = Upload;
      return &row;
    }
    if (row.rexx_download_code == code) {
      if (direction) *direction = Download;
      return &row;
    }
  }
  return nullptr;
}

// A direction other than Download or Upload gives false, which also keeps such values away from
// the engine slots.
bool Runs(const ProtocolInfo& protocol, TransferDirection direction) {
  switch (direction) {
    case Download: return protocol.downloads;
    case Upload: return protocol.uploads;
    default: return false;
  }
}

bool OfferedIn(const ProtocolInfo& protocol, TransferDirection direction) {
  // The two conditions differ for CisBAuto: it runs as a download but has no button, so it is not
  // offered. IndFile has a button but is offered for downloads only.
  return protocol.button_id != 0 && Runs(protocol, direction);
}

// This is the limit for one upload in general. A REXX request has its own in rexx_max_names:
// YmodemBatch takes a full list here but 8 names there.
int MaxUploadFiles(const ProtocolInfo& protocol) {
  switch (protocol.upload_files) {
    case UploadFiles::kNone: return 0;
    case UploadFiles::kOne: return 1;
    case UploadFiles::kList: return MAX_TRANSFER_FILES;
  }
  // Reached only if the field holds a value outside the enumeration; no files is then the answer.
  return 0;
}

bool IsListProtocol(uint16_t code) {
  const ProtocolInfo* row = FindProtocol(code);
  // The null test comes first, so an unknown code gives false and no row is read.
  return row && row->upload_files == UploadFiles::kList;
}

bool RegisterTransferEngine(uint16_t protocol, TransferDirection direction, TransferRunner runner,
                            EngineFrame frame) {
  int i = RowIndex(protocol);
  // The check comes before the lock, since it reads constant data. Registering an IndFile upload,
  // for example, returns false and changes nothing, because that row has uploads off.
  if (i < 0 || !Runs(kRows[i], direction)) return false;
  std::lock_guard<std::mutex> lock(engine_mutex);
  // Runner and frame are replaced together under the lock, so FindEngine cannot pair a new runner
  // with an old frame. A second registration for the same slot replaces the first.
  engines[i][DirectionIndex(direction)] = ProtocolEngine{std::move(runner), frame};
  return true;
}

// Hands out a copy made under the lock, so a later registration does not disturb an engine already
// fetched, and the lock is not held while it runs. Test the runner before calling it: an unknown
// code, a direction the row does not run and an unfilled slot all give an empty one, and calling
// an empty std::function throws.
ProtocolEngine FindEngine(uint16_t protocol, TransferDirection direction) {
  int i = RowIndex(protocol);
  if (i < 0 || !Runs(kRows[i], direction)) return {};
  std::lock_guard<std::mutex> lock(engine_mutex);
  return engines[i][DirectionIndex(direction)];
}
