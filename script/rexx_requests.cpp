/*
 * Answers a REXX script's requests one after another. ServeRexxRequests takes a code byte, gives
 * the handler a fresh reader over the same byte source and writes back any reply. The handler
 * tries the code as a transfer first, then as a path, screen, capture, dial or option request;
 * each known request reads its texts before acting and checks whole(), since the reader also
 * returns text that was cut. Dialing and option changes let the receive thread go meanwhile.
 */
#include "script/rexx_requests.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "script/script_state.h"
#include "core/commands.h"
#include "core/reader_pause.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "transfer/protocols.h"

std::string RexxRequestReader::Text() {
  std::string text;
  if (ended_) return text;
  for (;;) {
    int c = next_byte_();
    if (c < 0) {
      ended_ = true;
      break;
    }
    if (c == 0) break;
    if (static_cast<int>(text.size()) < kRexxTextLimit) {
      text.push_back(static_cast<char>(c));
    } else {
      // Dropped bytes are still consumed, so the next read starts after the zero byte: of a
      // 300-byte text the first 255 are kept, 45 are dropped and whole() turns false.
      too_long_ = true;
    }
  }
  return text;
}

int RexxRequestReader::Number(int limit) {
  std::string text = Text();
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the product small however many digits follow: with limit 20, "999"
    // reaches 99 and returns 20. Text() has already taken the whole text from the source, so
    // nothing is left unread.
    if (value > limit) return limit;
  }
  return static_cast<int>(std::min<long>(value, limit));
}

template <typename F>
void RexxRequestHandler::WithReceiveRunning(F f) {
  if (pause_) pause_->Resume();
  f();
  if (pause_) pause_->Suspend();
}

std::optional<std::string> RexxRequestHandler::Handle(uint8_t code, RexxRequestReader& reader) {
  TransferDirection direction = NoDirection;
  if (ProtocolByRexxCode(code, &direction)) return Transfer(code, reader);
  switch (code) {
    case REXX_SET_DOWNLOAD_PATH: {
      std::string directory = reader.Text();
      if (reader.whole()) SetDownloadPath(directory);
      return std::nullopt;
    }
    case REXX_GET_CURSOR_POSITION: {
      std::string which = reader.Text();
      if (!reader.whole()) return std::string();
      SyncScreen();
      return CursorPosition(which);
    }
    case REXX_GET_CHAR_AT:
      return CharsAt(reader);
    case REXX_CAPTURE_ON: {
      std::string name = reader.Text();
      return !reader.whole() ? std::string("0") : CaptureOn(name);
    }
    case REXX_CAPTURE_OFF:
      // The text is not used, but its bytes must be consumed or they would be taken for the next
      // request's code.
      reader.Text();
      if (!reader.whole()) return std::string("0");
      SyncScreen();
      return CaptureOff();
    case REXX_DIAL: {
      std::string entry = reader.Text();
      // The reply is an empty text whether or not dialing worked; the result of Dial is dropped.
      if (reader.whole()) WithReceiveRunning([&] { services_.Dial(entry); });
      return std::string();
    }
    case REXX_CHANGE_OPTION: {
      std::string option = reader.Text();
      if (reader.whole()) WithReceiveRunning([&] { services_.ChangeOption(option); });
      return std::string();
    }
    default:
      // Unknown codes carry one text and get no reply.
      reader.Text();
      return std::nullopt;
  }
}

std::optional<std::string> RexxRequestHandler::Transfer(uint8_t code, RexxRequestReader& reader) {
  TransferDirection direction = NoDirection;
  const ProtocolInfo* protocol = ProtocolByRexxCode(code, &direction);
  std::string name;
  std::vector<std::string> names;
  bool list = direction == Upload && protocol->rexx_max_names > 1;
  if (list) {
    int count = reader.Number(protocol->rexx_max_names);
    // Without the ended() test, a large count on a closed pipe would fill the list with empty
    // names.
    for (int i = 0; i < count && !reader.ended(); ++i) names.push_back(reader.Text());
    if (!names.empty()) name = names.front();
  } else {
    name = reader.Text();
    if (direction == Upload) names.push_back(name);
  }
  // A refused request answers "0" like a failed transfer, but notes no script outcome.
  if (!reader.whole()) return std::string("0");

  TransferRequest request;
  request.protocol = protocol->code;
  request.direction = direction;
  std::snprintf(request.file_name, sizeof request.file_name, "%s", name.c_str());
  // The script's own name replaces a file of that name, as the script says.
  request.replace_existing = direction == Download;
  if (direction == Upload) {
    request.file_list = std::move(names);
    // Counted from file_list, because the move has emptied `names`.
    request.file_count = static_cast<uint16_t>(request.file_list.size());
  }
  const TransferResult result = services_.RunTransfer(request);
  if (result == 0) NoteScriptOutcome(kScriptTransferFailed);
  return std::to_string(result);
}

std::string RexxRequestHandler::CursorPosition(const std::string& which) {
  // Only `which` is folded to lower case, so `word` must be given in lower case. The size test
  // comes first and keeps std::equal within `word`.
  auto same = [&](const char* word) {
    return which.size() == std::strlen(word) &&
           std::equal(which.begin(), which.end(), word,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  int row = 0, column = 0;
  if (same("row")) {
    services_.CursorPosition(row, column);
    return std::to_string(row);
  }
  if (same("column")) {
    services_.CursorPosition(row, column);
    return std::to_string(column);
  }
  return std::string();
}

std::string RexxRequestHandler::CharsAt(RexxRequestReader& reader) {
  constexpr int kRows = 242;
  int row = reader.Number(1 << 20);
  int column = reader.Number(1 << 20);
  int length = reader.Number(1 << 20);
  if (!reader.whole()) return std::string();
  SyncScreen();
  int last_column = services_.LastColumn();
  if (row >= kRows || column >= last_column) return std::string();
  // The length stops at the end of row 239: with last_column 79, row 230 allows at most 10 * 79 =
  // 790 characters. For row 240 or 241 the product is zero or negative, which gives the empty
  // answer below.
  length = std::min({length, (240 - row) * last_column, 2048});
  if (length <= 0) return std::string();
  return services_.RowText(row, column, length);
}

std::string RexxRequestHandler::CaptureOn(const std::string& name) {
  if (capturing) return "0";
  if (!CaptureOpen(JoinScriptPath(setup.capture_directory, name), false)) return "0";
  services_.CaptureOpened();
  return "1";
}

std::string RexxRequestHandler::CaptureOff() {
  if (!capturing) return "0";
  services_.CancelCapture();
  return "1";
}

void RexxRequestHandler::SetDownloadPath(const std::string& directory) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path.push_back('/');
  // The field also needs a byte for the closing zero, so a path as long as the field is already
  // too long; the old setting then stays.
  if (path.size() >= sizeof setup.download_directory) return;  // would not fit with its separator
  std::snprintf(setup.download_directory, sizeof setup.download_directory, "%s", path.c_str());
}

void ServeRexxRequests(RexxRequestHandler& handler, const std::function<int()>& next_byte,
                       const std::function<void(std::string_view)>& write_reply) {
  for (;;) {
    int code = next_byte();
    if (code < 0) return;
    RexxRequestReader reader(next_byte);
    std::optional<std::string> reply = handler.Handle(static_cast<uint8_t>(code), reader);
    if (reply) {
      std::string bytes = *reply;
      bytes.push_back('\0');
      write_reply(bytes);
    }
    // Tested after the reply, so a request cut short by the end of the pipe still gets its refusal
    // written.
    if (reader.ended()) return;
  }
}
