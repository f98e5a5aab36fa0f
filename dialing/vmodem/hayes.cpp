/*
 * Interprets what a program writes to a modem and answers as the modem would. FromProgram treats
 * bytes by state: they abandon a pending dial, pass to the remote while online, or build a command
 * line that Command and Execute carry out. A dial outcome, immediate or late, goes through
 * DialEnded, and result codes leave through Result. A call that is connected_ but not online_ is
 * held in command mode after the escape, and ATO resumes it. The caller has to run Tick when
 * NextTickMs says so, or the escape does not complete.
 */
#include "dialing/vmodem/hayes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
enum ResultCode { kOk = 0, kConnect = 1, kRing = 2, kNoCarrier = 3, kError = 4, kNoDialtone = 6, kBusy = 7, kNoAnswer = 8 };
const char* ResultText(int code) {
  switch (code) {
    case kOk: return "OK";
    case kConnect: return "CONNECT";
    case kRing: return "RING";
    case kNoCarrier: return "NO CARRIER";
    case kError: return "ERROR";
    case kNoDialtone: return "NO DIALTONE";
    case kBusy: return "BUSY";
    case kNoAnswer: return "NO ANSWER";
    default: return "ERROR";
  }
}
// Characters past this length are still echoed but not stored; the line still ends at the S3
// character.
constexpr size_t kMaxCommandLine = 255;

// The number after a command letter; `pos` moves past it.
int Number(std::string_view cmd, size_t& pos, int fallback) {
  // Without a digit pos stays put, so the next character is read as a command.
  if (pos >= cmd.size() || !isdigit(static_cast<unsigned char>(cmd[pos]))) return fallback;
  int n = 0;
  while (pos < cmd.size() && isdigit(static_cast<unsigned char>(cmd[pos]))) {
    n = n * 10 + (cmd[pos] - '0');
    // The cap keeps the next step at 1000009 or less, far from int overflow, while the loop still
    // consumes every digit.
    if (n > 100000) n = 100000;
    ++pos;
  }
  return n;
}
}  // namespace

HayesModem::HayesModem(RemoteLine& remote, ToProgram to_program, Clock& clock)
    : remote_(remote), to_program_(std::move(to_program)), clock_(clock) {
  Reset();
}

// Restores settings and registers but leaves the call state and line buffers alone, so &F keeps a
// call up while Z needs its own HangUp.
void HayesModem::Reset() {
  for (auto& s : s_) s = 0;
  s_[2] = '+';
  s_[3] = '\r';
  s_[4] = '\n';
  s_[5] = 8;
  s_[6] = 2;
  s_[7] = 50;   // seconds to wait for the connection
  s_[8] = 2;
  s_[9] = 6;
  s_[10] = 14;
  s_[11] = 95;
  s_[12] = 50;  // guard time, fiftieths of a second
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  x_level_ = 4;
  amp_d_ = 2;
}

void HayesModem::Result(int code) {
  if (quiet_) return;
  std::string out;
  // The framing follows S3 and S4 as currently set, so changing those registers changes the
  // results too.
  char cr = static_cast<char>(s_[3]), lf = static_cast<char>(s_[4]);
  if (verbose_) {
    std::string text = ResultText(code);
    if (code == kConnect && x_level_ > 0) text += " " + std::to_string(kConnectRate);
    out = std::string{cr, lf} + text + std::string{cr, lf};
  } else {
    int numeric = code;
    // In numeric form CONNECT is "18" at X1 and above but "1" at X0, each followed by the S3
    // character alone.
    if (code == kConnect && x_level_ > 0) numeric = 18;  // CONNECT 57600
    out = std::to_string(numeric) + cr;
  }
  to_program_(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

void HayesModem::HangUp() {
  // The remote is told only about a call that is up, so a second HangUp does nothing further.
  if (connected_) remote_.HangUp();
  connected_ = false;
  online_ = false;
  plus_count_ = 0;
}

void HayesModem::AbandonDial() {
  // Cleared before AbortDial so that DialEnded ignores an outcome arriving during or after it.
  dialing_ = false;
  remote_.AbortDial();
  Result(kNoCarrier);
}

void HayesModem::DialEnded(DialOutcome outcome) {
  if (!dialing_) return;
  dialing_ = false;
  switch (outcome) {
    case DialOutcome::kConnected:
      connected_ = true;
      online_ = true;
      plus_count_ = 0;
      // Starts the silence the escape needs: the first escape character counts only after a full
      // guard time from here.
      last_data_ms_ = clock_.NowMs();
      Result(kConnect);
      return;
    case DialOutcome::kBusy: Result(kBusy); return;
    // NO ANSWER is reported from X3 up; lower levels get NO CARRIER.
    case DialOutcome::kNoAnswer: Result(x_level_ >= 3 ? kNoAnswer : kNoCarrier); return;
    case DialOutcome::kError:
    case DialOutcome::kPending: Result(kNoCarrier); return;
  }
}

void HayesModem::FromProgram(const uint8_t* data, size_t n) {
  if (dialing_) {
    // A key pressed while dialing abandons the call; the key is consumed.
    if (n == 0) return;
    AbandonDial();
    // dialing_ is now false, so the remaining bytes are read as command text.
    if (n > 1) FromProgram(data + 1, n - 1);
    return;
  }
  if (online_) {
    uint64_t now = clock_.NowMs();
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = data[i];
      // An S2 value above 127 turns the escape off.
      bool escape_char = s_[2] <= 127 && b == s_[2];
      // The first escape character must follow at least a guard time of silence, the next two must
      // each come within a guard time of the byte before. With S12 at 50 that is 50 * 20 = 1000
      // ms. Any other byte, or a fourth escape character, sets the count back to 0.
      if (escape_char && plus_count_ < 3 &&
          (plus_count_ > 0 ? now - last_data_ms_ < GuardMs() : now - last_data_ms_ >= GuardMs())) {
        if (++plus_count_ == 3) third_plus_ms_ = now;
      } else {
        plus_count_ = 0;
      }
      last_data_ms_ = now;
    }
    // Escape characters are sent on as well, since they may turn out to be plain data.
    remote_.Send(data, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(data[i]);
    if (echo_) to_program_(&data[i], 1);
    if (c == static_cast<char>(s_[3])) {
      // Copied out and cleared first, so the next line starts empty whatever the command does.
      std::string line = line_;
      line_.clear();
      Command(line);
      if (dialing_) {
        // What followed the dial command on the same write abandons it.
        if (i + 1 < n) FromProgram(data + i + 1, n - i - 1);
        return;
      }
      if (online_) {
        // What followed the dial command on the same write is data.
        if (i + 1 < n) FromProgram(data + i + 1, n - i - 1);
        return;
      }
    } else if (c == static_cast<char>(s_[5])) {
      if (!line_.empty()) line_.pop_back();
    } else if (c == '/' && (line_ == "A" || line_ == "a")) {
      // "A/" acts at once, without a carriage return. Before the first AT line last_line_ is
      // empty, so Command finds no "AT" and gives no result.
      line_.clear();
      Command(last_line_);
    } else if (c != '\n' && line_.size() < kMaxCommandLine) {
      line_ += c;
    }
  }
}

void HayesModem::FromRemote(const uint8_t* data, size_t n) {
  if (online_) to_program_(data, n);
}

void HayesModem::RemoteClosed() {
  // After a local HangUp this does nothing, which avoids a second NO CARRIER.
  if (!connected_) return;
  connected_ = false;
  online_ = false;
  plus_count_ = 0;
  Result(kNoCarrier);
}

void HayesModem::SetDtr(bool on) {
  if (on || amp_d_ == 0) return;
  // A dial is refused while a call is up, so a drop of DTR reports NO CARRIER once at most.
  if (dialing_) AbandonDial();
  if (connected_) {
    HangUp();
    Result(kNoCarrier);
  }
  // Under &D3 the reset happens on a drop of DTR even when there was no call.
  if (amp_d_ == 3) Reset();
}

int HayesModem::NextTickMs() {
  if (plus_count_ != 3) return -1;
  // With the third escape character at 5000 and a guard of 1000 ms, a call at 5300 returns 700.
  uint64_t due = third_plus_ms_ + GuardMs(), now = clock_.NowMs();
  return due <= now ? 0 : static_cast<int>(due - now);
}

void HayesModem::Tick() {
  if (plus_count_ != 3 || !online_) return;
  uint64_t now = clock_.NowMs();
  if (last_data_ms_ != third_plus_ms_ || now - third_plus_ms_ < GuardMs()) return;
  plus_count_ = 0;
  // connected_ stays set: the call is held, carrier() remains true and ATO can go back online.
  online_ = false;
  Result(kOk);
}

void HayesModem::Command(const std::string& raw) {
  // Find "AT" (any case); anything before it is noise.
  size_t at = std::string::npos;
  for (size_t i = 0; i + 1 < raw.size(); ++i)
    if ((raw[i] == 'A' || raw[i] == 'a') && (raw[i + 1] == 'T' || raw[i + 1] == 't')) {
      at = i;
      break;
    }
  if (at == std::string::npos) return;
  std::string cmd = raw.substr(at + 2);
  // Kept from "AT" on, before execution, so "A/" can repeat a line that failed.
  last_line_ = raw.substr(at);
  answered_ = false;
  if (Execute(cmd)) {
    // ATO and a dial give their own result, so no OK may follow them.
    if (!online_ && !answered_) Result(kOk);
  } else {
    Result(kError);
  }
}

// Commands run from left to right and are not undone on failure: "E0X9" turns the echo off and
// then answers ERROR.
bool HayesModem::Execute(std::string_view cmd) {
  size_t pos = 0;
  while (pos < cmd.size()) {
    char c = static_cast<char>(toupper(static_cast<unsigned char>(cmd[pos++])));
    switch (c) {
      case ' ': break;
      case 'Z': Reset(); Number(cmd, pos, 0); HangUp(); break;
      case 'E': echo_ = Number(cmd, pos, 0) != 0; break;
      case 'V': verbose_ = Number(cmd, pos, 0) != 0; break;
      case 'Q': quiet_ = Number(cmd, pos, 0) != 0; break;
      case 'X': {
        int x = Number(cmd, pos, 0);
        if (x > 4) return false;
        x_level_ = x;
        break;
      }
      case 'H': {
        int h = Number(cmd, pos, 0);
        // Other values, such as H1, are accepted without effect.
        if (h == 0) HangUp();
        break;
      }
      case 'O':
        Number(cmd, pos, 0);
        if (!connected_) return false;
        online_ = true;
        last_data_ms_ = clock_.NowMs();
        Result(kConnect);
        // Going online ends the command line; whatever follows O is dropped.
        return true;
      case 'I': {
        int i = Number(cmd, pos, 0);
        std::string text = i == 0 ? "Talvex32 virtual modem" : "TVX-VMODEM 1.0";
        std::string out = "\r\n" + text + "\r\n";
        to_program_(reinterpret_cast<const uint8_t*>(out.data()), out.size());
        break;
      }
      case 'S': {
        // The fallback of -1 tells a bare "S" from "S0". "S20=5" is consumed and accepted, while
        // "S=5" is consumed and fails.
        int reg = Number(cmd, pos, -1);
        if (reg < 0 || reg > 12) {
          // Registers it does not model are accepted and ignored.
          if (pos < cmd.size() && cmd[pos] == '=') {
            ++pos;
            Number(cmd, pos, 0);
          } else if (pos < cmd.size() && cmd[pos] == '?') {
            ++pos;
          }
          if (reg < 0) return false;
          break;
        }
        if (pos < cmd.size() && cmd[pos] == '=') {
          ++pos;
          int v = Number(cmd, pos, 0);
          if (v > 255) return false;
          s_[reg] = static_cast<uint8_t>(v);
        } else if (pos < cmd.size() && cmd[pos] == '?') {
          ++pos;
          char buf[16];
          snprintf(buf, sizeof buf, "\r\n%03u\r\n", s_[reg]);
          to_program_(reinterpret_cast<const uint8_t*>(buf), strlen(buf));
        } else {
          return false;
        }
        break;
      }
      case '&': {
        if (pos >= cmd.size()) return false;
        char a = static_cast<char>(toupper(static_cast<unsigned char>(cmd[pos++])));
        int v = Number(cmd, pos, 0);
        if (a == 'F') Reset();
        else if (a == 'D') amp_d_ = v > 3 ? 2 : v;
        break;  // &C, &K, &W and the rest are accepted
      }
      case 'D': {
        std::string_view rest = cmd.substr(pos);
        std::string target;
        for (char d : rest) {
          // A semicolon ends the target; the text after it is ignored.
          if (d == ';') break;
          target += d;
        }
        // T and P select tone or pulse; W, comma and spaces are dial pauses.
        while (!target.empty() && strchr("TtPpWw, ", target.front())) target.erase(target.begin());
        if (target.empty() || connected_) return false;
        // The rest of the line is not looked at; the dial answers for it.
        answered_ = true;
        pos = cmd.size();
        // Set before Dial because DialEnded discards outcomes while dialing_ is false. The default
        // S7 of 50 gives a timeout of 50000 ms.
        dialing_ = true;
        DialOutcome outcome = remote_.Dial(target, s_[7] * 1000u);
        if (outcome != DialOutcome::kPending) DialEnded(outcome);
        return true;
      }
      case 'A': return false;  // answering is not modelled
      case 'M': case 'L': case 'B': case 'C': case 'N': case 'W': case 'Y': case 'P': case 'T': case 'R':
        Number(cmd, pos, 0);
        break;
      default:
        // Stray digits are skipped rather than failing the line.
        if (isdigit(static_cast<unsigned char>(c))) break;
        return false;
    }
  }
  return true;
}
