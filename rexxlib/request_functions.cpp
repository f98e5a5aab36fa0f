// The functions that ask the program to do what only it can do: transfers,
// the download directory, dialing, settings, capture and screen reads. Each
// writes one request into the request pipe (dde_output) and, except
// SET_DOWNLOAD_PATH, returns the reply read from the reply pipe (dde_input).
#include <algorithm>
#include <string>

#include "rexxlib/line_io.h"
#include "rexxlib/rexx_args.h"
#include "rexxlib/rexx_wire.h"

using rxtvx::Arg;
using rxtvx::Guarded;
using rxtvx::Handle;
using rxtvx::SetResult;

namespace {

// Appends one text and its terminating zero byte.
void AddText(std::string& request, std::string_view text) {
  request.append(text);
  request.push_back('\0');
}

std::string Exchange(int out, int in, const std::string& request, size_t reply_limit) {
  rxtvx::WriteAll(out, request);
  return rxtvx::ReadReply(in, reply_limit);
}

// A request with one text argument and a reply; the handles follow it.
APIRET TextRequest(uint8_t code, ULONG argc, PRXSTRING argv, PRXSTRING result, size_t reply_limit = rxtvx::kReplyLimit) {
  return Guarded(result, [&] {
    if (argc < 3) return SetResult(result, "0");
    const std::string text = Arg(argc, argv, 0);
    if (!rxtvx::FitsRequest(text)) return SetResult(result, "0");
    std::string request(1, static_cast<char>(code));
    AddText(request, text);
    return SetResult(result, Exchange(Handle(argc, argv, 1), Handle(argc, argv, 2), request, reply_limit));
  });
}

// A request without arguments (one empty text); the handles are the first two.
APIRET EmptyRequest(uint8_t code, ULONG argc, PRXSTRING argv, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 2) return SetResult(result, "0");
    std::string request(1, static_cast<char>(code));
    AddText(request, "");
    return SetResult(result, Exchange(Handle(argc, argv, 0), Handle(argc, argv, 1), request, rxtvx::kReplyLimit));
  });
}

// A list of file names followed by the two handles: the count, then the
// names; YMODEM takes at most 8, the others at most 100.
APIRET ListRequest(uint8_t code, ULONG argc, PRXSTRING argv, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 3) return SetResult(result, "0");
    ULONG count = argc - 2;
    bool ymodem = code == REXX_YMODEM_SEND || code == REXX_YMODEMG_SEND;
    if (ymodem && count > rxtvx::kYmodemListLimit) count = rxtvx::kYmodemListLimit;
    else if (count > rxtvx::kListLimit) count = rxtvx::kListLimit;
    std::string request(1, static_cast<char>(code));
    AddText(request, std::to_string(count));
    for (ULONG i = 0; i < count; ++i) {
      const std::string name = Arg(argc, argv, i);
      if (!rxtvx::FitsRequest(name)) return SetResult(result, "0");
      AddText(request, name);
    }
    return SetResult(result, Exchange(Handle(argc, argv, argc - 2), Handle(argc, argv, argc - 1), request,
                                      rxtvx::kReplyLimit));
  });
}

}  // namespace

#define RXTVX_REQUEST(NAME, SHAPE, CODE)                                                       \
  RXTVX_EXPORT APIRET APIENTRY NAME(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) { \
    return SHAPE(CODE, argc, argv, result);                                             \
  }

RXTVX_REQUEST(XMODEM_SEND, TextRequest, REXX_XMODEM_SEND)
RXTVX_REQUEST(XMODEM_RECEIVE, TextRequest, REXX_XMODEM_RECEIVE)
RXTVX_REQUEST(XMODEM_1K_SEND, TextRequest, REXX_XMODEM_1K_SEND)
RXTVX_REQUEST(XMODEM_1K_RECEIVE, TextRequest, REXX_XMODEM_1K_RECEIVE)
RXTVX_REQUEST(YMODEM_SEND, ListRequest, REXX_YMODEM_SEND)
RXTVX_REQUEST(YMODEM_RECEIVE, EmptyRequest, REXX_YMODEM_RECEIVE)
RXTVX_REQUEST(YMODEMG_SEND, ListRequest, REXX_YMODEMG_SEND)
RXTVX_REQUEST(YMODEMG_RECEIVE, EmptyRequest, REXX_YMODEMG_RECEIVE)
RXTVX_REQUEST(ZMODEM_SEND, ListRequest, REXX_ZMODEM_SEND)
RXTVX_REQUEST(ZMODEM_RECEIVE, EmptyRequest, REXX_ZMODEM_RECEIVE)
RXTVX_REQUEST(ASCII_SEND, TextRequest, REXX_ASCII_SEND)
RXTVX_REQUEST(ASCII_RECEIVE, TextRequest, REXX_ASCII_RECEIVE)
RXTVX_REQUEST(KERMIT_SEND, ListRequest, REXX_KERMIT_SEND)
RXTVX_REQUEST(KERMIT_RECEIVE, EmptyRequest, REXX_KERMIT_RECEIVE)
RXTVX_REQUEST(XMODEM_CHK_SEND, TextRequest, REXX_XMODEM_CHK_SEND)
RXTVX_REQUEST(XMODEM_CHK_RECEIVE, TextRequest, REXX_XMODEM_CHK_RECEIVE)
RXTVX_REQUEST(CISB_SEND, TextRequest, REXX_CISB_SEND)
RXTVX_REQUEST(CISB_RECEIVE, TextRequest, REXX_CISB_RECEIVE)
RXTVX_REQUEST(DIAL, TextRequest, REXX_DIAL)
RXTVX_REQUEST(CHANGE_OPTION, TextRequest, REXX_CHANGE_OPTION)
RXTVX_REQUEST(CAPTURE_ON, TextRequest, REXX_CAPTURE_ON)
RXTVX_REQUEST(CAPTURE_OFF, EmptyRequest, REXX_CAPTURE_OFF)

RXTVX_EXPORT APIRET APIENTRY GET_CURSOR_POSITION(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return TextRequest(REXX_GET_CURSOR_POSITION, argc, argv, result, 25);
}

RXTVX_EXPORT APIRET APIENTRY SET_DOWNLOAD_PATH(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 2) return SetResult(result, "0");
    const std::string directory = Arg(argc, argv, 0);
    if (!rxtvx::FitsRequest(directory)) return SetResult(result, "0");
    std::string request(1, static_cast<char>(REXX_SET_DOWNLOAD_PATH));
    AddText(request, directory);
    rxtvx::WriteAll(Handle(argc, argv, 1), request);
    return SetResult(result, "1");
  });
}

RXTVX_EXPORT APIRET APIENTRY GET_CHAR_AT(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&]() -> APIRET {
    if (argc < 5) return SetResult(result, "0");
    long length = rxtvx::ToNumber(Arg(argc, argv, 2));
    if (length > 200) {
      SetResult(result, "");
      return rxtvx::kIncorrectCall;
    }
    std::string request(1, static_cast<char>(REXX_GET_CHAR_AT));
    for (ULONG i = 0; i < 3; ++i) {
      const std::string text = Arg(argc, argv, i);
      if (!rxtvx::FitsRequest(text)) return SetResult(result, "0");
      AddText(request, text);
    }
    size_t limit = static_cast<size_t>(std::max(0L, length) + 5);
    return SetResult(result, Exchange(Handle(argc, argv, argc - 2), Handle(argc, argv, argc - 1), request, limit));
  });
}
