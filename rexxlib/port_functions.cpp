// The functions that drive the serial line through the port handle the
// script inherited: waiting for text, reading and writing characters, line
// settings, modem lines, break and sleep.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "rexxlib/line_io.h"
#include "rexxlib/rexx_args.h"

using rxtvx::Arg;
using rxtvx::Guarded;
using rxtvx::Handle;
using rxtvx::SetResult;
using rxtvx::ToNumber;

namespace {

constexpr unsigned char kEsc = 0x1B;

// The last L characters taken from the line, oldest first, as long as the
// longest pattern. A pattern matches as a substring of what has arrived so
// far, up to the first zero byte received: patterns shorter than the window
// match as soon as their last character arrives, before the window fills.
class MatchWindow {
 public:
  explicit MatchWindow(const std::vector<std::string>& patterns) {
    size_t longest = 0;
    for (const std::string& p : patterns) {
      std::string_view pattern(p);
      // Cut at its first zero byte, as Push cuts the received text: "AB\0C" is searched for as
      // "AB". Without a zero byte find gives npos and min keeps the full length.
      patterns_.emplace_back(pattern.substr(0, std::min(pattern.size(), pattern.find('\0'))));
      longest = std::max(longest, p.size());
    }
    window_.assign(longest, '\0');
  }
  // Takes a byte; the number (from 1) of the first pattern found, or 0.
  int Push(char byte) {
    // With no patterns, or only empty ones, the window has no length, and erasing from an empty
    // string would be undefined.
    if (window_.empty()) return 0;
    window_.erase(window_.begin());
    window_.push_back(byte);
    filled_ = std::min(filled_ + 1, window_.size());
    // Only the characters really received are searched, not the zero padding in front. With "OK"
    // and "CONNECT" the window holds 7; after "O" and "K" filled_ is 2 and the text is "OK", which
    // matches at once.
    std::string_view text(window_.data() + window_.size() - filled_, filled_);
    // A zero byte hides what follows it until it slides out of the window: with a window of 7,
    // that is on the seventh byte after it.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    // When several patterns are present at once, the lowest number wins, not the one that stands
    // first in the text.
    for (size_t i = 0; i < patterns_.size(); ++i)
      if (!patterns_[i].empty() && text.find(patterns_[i]) != std::string_view::npos) return static_cast<int>(i + 1);
    return 0;
  }

 private:
  std::vector<std::string> patterns_;
  std::string window_;
  size_t filled_ = 0;
};

// Drops escape sequences: ESC and everything up to and including the next
// letter.
class EscapeFilter {
 public:
  // Returns false for each byte to be dropped, the closing letter included: of ESC "[1;31mOK" only
  // "OK" passes. The state is kept between calls, so a sequence may arrive in any number of reads.
  bool Passes(unsigned char byte) {
    if (in_sequence_) {
      if (std::isalpha(byte)) in_sequence_ = false;
      return false;
    }
    if (byte == kEsc) {
      in_sequence_ = true;
      return false;
    }
    return true;
  }

 private:
  bool in_sequence_ = false;
};

// The wait loop of WAIT_FOR and WAIT_FORE: "0" once a read times out.
std::string WaitForPatterns(const std::vector<std::string>& patterns, int port, int screen, bool filter) {
  MatchWindow window(patterns);
  EscapeFilter escapes;
  for (;;) {
    // The time-out applies to each byte and starts afresh with the next one, so a line that keeps
    // sending can hold the wait far longer than the time-out.
    int c = rxtvx::ReadByte(port, rxtvx::ReadTimeoutMs());
    if (c < 0) return "0";
    char byte = static_cast<char>(c);
    // The screen gets the byte before the filter sees it, so colours and cursor movements still
    // work there while the patterns are matched against plain text.
    if (screen >= 0) rxtvx::WriteAll(screen, std::string_view(&byte, 1));
    if (filter && !escapes.Passes(static_cast<unsigned char>(c))) continue;
    if (int found = window.Push(byte)) return std::to_string(found);
  }
}

bool GetTermios(int fd, termios& t) { return tcgetattr(fd, &t) == 0; }

struct BaudPair {
  unsigned long rate;
  speed_t code;
};
// Used in both directions, by SETCOM through CodeOf and by GETCOM through RateOf. The speed_t
// codes need not equal the rates, hence the pairs.
constexpr BaudPair kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// A code outside the table gives 0, which GETCOM reports as "0".
unsigned long RateOf(speed_t code) {
  for (const BaudPair& b : kBauds)
    if (b.code == code) return b.rate;
  return 0;
}

// Leaves `code` untouched when the rate is not in the table, so the caller must test the result
// before using it.
bool CodeOf(unsigned long rate, speed_t& code) {
  for (const BaudPair& b : kBauds)
    if (b.rate == rate) {
      code = b.code;
      return true;
    }
  return false;
}

// Modem-input signals; false when the device has none (a pty).
bool ModemLines(int fd, int& lines) { return ioctl(fd, TIOCMGET, &lines) == 0; }

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

RXTVX_EXPORT APIRET APIENTRY SLEEP(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    // Waits only when given exactly one argument, in milliseconds; zero and negative values return
    // at once. The result is "0" in either case.
    if (argc == 1) {
      long ms = ToNumber(Arg(argc, argv, 0));
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return SetResult(result, "0");
  });
}

RXTVX_EXPORT APIRET APIENTRY WAIT_FOR(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    int port = argc >= 2 ? Handle(argc, argv, argc - 1) : 0;
    std::vector<std::string> patterns;
    // Everything before the last argument, the port handle, is a pattern. Writing i + 1 < argc
    // avoids argc - 1, which would wrap round to a huge number when argc is 0.
    for (ULONG i = 0; i + 1 < argc; ++i) patterns.push_back(Arg(argc, argv, i));
    return SetResult(result, WaitForPatterns(patterns, port, -1, true));
  });
}

RXTVX_EXPORT APIRET APIENTRY WAIT_FORE(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 3) return SetResult(result, "0");
    int screen = Handle(argc, argv, argc - 1);
    int port = Handle(argc, argv, argc - 2);
    ULONG patterns_end = argc - 2;
    // The arguments are the patterns, an optional "raw", the port and the screen. "raw" counts as
    // the option only with more than three arguments: in ("raw", port, screen) it is the pattern
    // itself. Given as the option, it turns the escape filter off.
    bool raw = argc > 3 && Arg(argc, argv, argc - 3) == "raw";
    if (raw) patterns_end = argc - 3;
    std::vector<std::string> patterns;
    for (ULONG i = 0; i < patterns_end; ++i) patterns.push_back(Arg(argc, argv, i));
    return SetResult(result, WaitForPatterns(patterns, port, screen, !raw));
  });
}

RXTVX_EXPORT APIRET APIENTRY GET_CH(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    int fd = argc == 1 ? Handle(argc, argv, 0) : 0;
    int c = rxtvx::ReadByte(fd, rxtvx::ReadTimeoutMs());
    // A time-out gives the two characters "-1", which cannot be confused with a received byte, as
    // that is always one character.
    if (c < 0) return SetResult(result, "-1");
    char byte = static_cast<char>(c);
    // The explicit length lets a received zero byte come back as a one-character string instead of
    // an empty one.
    return SetResult(result, std::string_view(&byte, 1));
  });
}

RXTVX_EXPORT APIRET APIENTRY PUT_S(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    // Without a second argument the text goes to standard output.
    int fd = argc == 2 ? Handle(argc, argv, 1) : 1;
    std::string text = Arg(argc, argv, 0);
    size_t n = rxtvx::WriteAll(fd, text);
    // tcdrain waits until the terminal has sent the text, so the script goes on only after the
    // characters have left. Pipes and files have nothing to drain.
    if (isatty(fd)) tcdrain(fd);
    return SetResult(result, std::to_string(n));
  });
}

RXTVX_EXPORT APIRET APIENTRY DCD(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    // "2" tells a missing handle apart from the real answers "0" and "1".
    if (argc < 1) return SetResult(result, "2");
    int lines = 0;
    // A device without modem lines counts as carrier present.
    bool carrier = !ModemLines(Handle(argc, argv, 0), lines) || (lines & TIOCM_CD);
    return SetResult(result, carrier ? "1" : "0");
  });
}

RXTVX_EXPORT APIRET APIENTRY RING_DETECT(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 1) return SetResult(result, "2");
    int lines = 0;
    // Unlike DCD, a device without modem lines gives "0" here: it cannot ring.
    bool ring = ModemLines(Handle(argc, argv, 0), lines) && (lines & TIOCM_RNG);
    return SetResult(result, ring ? "1" : "0");
  });
}

RXTVX_EXPORT APIRET APIENTRY CHAR_AVAIL(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 1) return SetResult(result, "0");
    int waiting = 0;
    // A descriptor that cannot report its waiting bytes counts as having none.
    if (ioctl(Handle(argc, argv, 0), FIONREAD, &waiting) != 0) waiting = 0;
    return SetResult(result, std::to_string(waiting & 0xFFFF));
  });
}

RXTVX_EXPORT APIRET APIENTRY READ_TIMEOUT(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 2) return SetResult(result, "0");
    // The time-out counts hundredths of a second, as the port's block does.
    long hundredths = ToNumber(Arg(argc, argv, 0)) / 10;
    // The argument is in milliseconds and is cut to whole hundredths: 1234 becomes 123 and is
    // stored as 1230. Values below 10 give 0, so reads do not wait, and the upper bound is 655350
    // ms. The setting holds for every later read of this process that uses ReadTimeoutMs.
    rxtvx::SetReadTimeoutMs(static_cast<int>(std::clamp(hundredths, 0L, 65535L)) * 10);
    return SetResult(result, "1");
  });
}

static APIRET SetDtr(ULONG argc, PRXSTRING argv, PRXSTRING result, bool on) {
  return Guarded(result, [&] {
    if (argc < 1) return SetResult(result, "0");
    int dtr = TIOCM_DTR;
    // TIOCMBIS and TIOCMBIC change only the lines named in the mask, so RTS keeps its state. The
    // outcome is not checked: "1" means that a handle was given, not that the device has a DTR
    // line.
    ioctl(Handle(argc, argv, 0), on ? TIOCMBIS : TIOCMBIC, &dtr);
    return SetResult(result, "1");
  });
}

RXTVX_EXPORT APIRET APIENTRY DROP_DTR(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return SetDtr(argc, argv, result, false);
}

RXTVX_EXPORT APIRET APIENTRY RAISE_DTR(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return SetDtr(argc, argv, result, true);
}

RXTVX_EXPORT APIRET APIENTRY SENDB(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 2) return SetResult(result, "0");
    int fd = Handle(argc, argv, 1);
    long ms = ToNumber(Arg(argc, argv, 0));
    // The break lasts from this call to TIOCCBRK, so the sleep between them sets its length. A
    // duration of zero or less switches it on and straight off again.
    ioctl(fd, TIOCSBRK);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ioctl(fd, TIOCCBRK);
    return SetResult(result, "1");
  });
}

// There is no speaker to drive: the bell character goes to standard error
// (the program's own terminal, if any) and the duration is waited out.
RXTVX_EXPORT APIRET APIENTRY BEEP(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 2) return SetResult(result, "0");
    long ms = ToNumber(Arg(argc, argv, 1));
    rxtvx::WriteAll(2, "\a");
    // The wait is capped at 10 seconds: a duration of 60000 ms returns after 10000.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10000L)));
    return SetResult(result, "1");
  });
}

RXTVX_EXPORT APIRET APIENTRY SETCOM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 5) return SetResult(result, "0");
    int fd = Handle(argc, argv, 4);
    termios t{};
    // A handle that is not a terminal has no settings to change, and the script still gets "1".
    if (!GetTermios(fd, t)) return SetResult(result, "1");
    std::string rate = Arg(argc, argv, 0);
    speed_t code;
    // An empty argument leaves its setting as it is, here and for the other three; a rate outside
    // the table does too.
    if (!rate.empty() && CodeOf(static_cast<unsigned long>(ToNumber(rate)), code)) {
      cfsetispeed(&t, code);
      cfsetospeed(&t, code);
    }
    std::string parity = Arg(argc, argv, 1);
    if (!parity.empty()) {
      // CMSPAR makes the parity bit constant, and PARODD then chooses mark (1) or space (0). Each
      // case therefore sets or clears all three flags, so nothing of the earlier parity remains.
      switch (std::toupper(static_cast<unsigned char>(parity[0]))) {
        case 'N': t.c_cflag &= ~(PARENB | PARODD | CMSPAR); break;
        case 'O': t.c_cflag = (t.c_cflag & ~CMSPAR) | PARENB | PARODD; break;
        case 'E': t.c_cflag = (t.c_cflag & ~(CMSPAR | PARODD)) | PARENB; break;
        case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 'S': t.c_cflag = (t.c_cflag & ~PARODD) | PARENB | CMSPAR; break;
        default: break;
      }
    }
    std::string data = Arg(argc, argv, 2);
    if (data.size() == 1 && data[0] >= '5' && data[0] <= '8') {
      constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
      // CSIZE is a field of several bits, so it is cleared before the new size goes in. '7' - '5'
      // is 2, which selects CS7.
      t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[data[0] - '5'];
    }
    std::string stop = Arg(argc, argv, 3);
    if (stop == "1") t.c_cflag &= ~CSTOPB;
    if (stop == "2") t.c_cflag |= CSTOPB;
    // The changes were collected in `t` and take effect together here, without waiting for pending
    // output.
    tcsetattr(fd, TCSANOW, &t);
    return SetResult(result, "1");
  });
}

RXTVX_EXPORT APIRET APIENTRY GETCOM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return Guarded(result, [&] {
    if (argc < 2) return SetResult(result, "0");
    // The item name is compared in lower case, so "Data Bits" and "data bits" are the same; an
    // unknown item gives "0".
    std::string item = Lower(Arg(argc, argv, 0));
    termios t{};
    bool ok = GetTermios(Handle(argc, argv, 1), t);
    if (item == "baud") return SetResult(result, ok ? std::to_string(RateOf(cfgetospeed(&t))) : "Error");
    if (item == "parity") {
      if (!ok) return SetResult(result, "Error");
      // PARENB is tested first because the other two flags mean nothing while parity is off.
      // CMSPAR comes next, as it changes PARODD from odd/even to mark/space.
      if (!(t.c_cflag & PARENB)) return SetResult(result, "None");
      if (t.c_cflag & CMSPAR) return SetResult(result, (t.c_cflag & PARODD) ? "Mark" : "Space");
      return SetResult(result, (t.c_cflag & PARODD) ? "Odd" : "Even");
    }
    if (item == "data bits") {
      if (!ok) return SetResult(result, "Error");
      switch (t.c_cflag & CSIZE) {
        case CS5: return SetResult(result, "5");
        case CS6: return SetResult(result, "6");
        case CS7: return SetResult(result, "7");
        // CSIZE has four values, so what is left here is CS8.
        default: return SetResult(result, "8");
      }
    }
    if (item == "stop bits") return SetResult(result, !ok ? "Error" : (t.c_cflag & CSTOPB) ? "2" : "1");
    return SetResult(result, "0");
  });
}
