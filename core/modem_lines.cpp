/*
 * Reads and drives the control lines of a descriptor through ioctl, and holds the break and DTR
 * pulse lengths for the whole process. Both lengths are atomics, and their setters clamp, so a
 * value from the profile is bounded like any other.
 */
#include "core/modem_lines.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/profile.h"
#include "core/serial_port.h"

namespace {

std::atomic<uint32_t> break_ms{kBreakMs};
std::atomic<uint32_t> pulse_ms{kDefaultDtrPulseMs};

uint32_t Bounded(uint32_t ms) { return std::clamp(ms, kMinLineTimeMs, kMaxLineTimeMs); }

void LoadTime(Profile& profile, const char* key, void (*set)(uint32_t)) {
  std::optional<std::string> text = profile.Query("talvex32", key);
  // At most six characters keeps the number well inside uint32_t; a rejected entry leaves the
  // current time unchanged.
  if (!text || text->empty() || text->size() > 6) return;
  char* end = nullptr;
  unsigned long ms = std::strtoul(text->c_str(), &end, 10);
  // strtoul alone would accept leading blanks, a sign or trailing text: "300" passes, "+300" and
  // "300ms" do not.
  if (*end != '\0' || (*text)[0] < '0' || (*text)[0] > '9') return;
  set(static_cast<uint32_t>(ms));
}

}  // namespace

ModemLines ReadModemLines(int fd) {
  int bits = 0;
  if (fd < 0 || ioctl(fd, TIOCMGET, &bits) != 0) return {};
  ModemLines lines;
  lines.known = kAllModemLines;
  if (bits & TIOCM_DTR) lines.on |= kLineDtr;
  if (bits & TIOCM_RTS) lines.on |= kLineRts;
  if (bits & TIOCM_CTS) lines.on |= kLineCts;
  if (bits & TIOCM_DSR) lines.on |= kLineDsr;
  if (bits & TIOCM_CD) lines.on |= kLineDcd;
  if (bits & TIOCM_RI) lines.on |= kLineRi;
  return lines;
}

bool SetModemLine(int fd, unsigned line, bool on) {
  int bits = (line & kLineDtr ? TIOCM_DTR : 0) | (line & kLineRts ? TIOCM_RTS : 0);
  if (fd < 0 || bits == 0) return false;
  // These requests change only the bits given, so the other lines keep their state.
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

uint32_t BreakLengthMs() { return break_ms.load(); }
uint32_t DtrPulseMs() { return pulse_ms.load(); }
void SetBreakLengthMs(uint32_t ms) { break_ms.store(Bounded(ms)); }
void SetDtrPulseMs(uint32_t ms) { pulse_ms.store(Bounded(ms)); }

void LoadLineTimes(Profile& profile) {
  LoadTime(profile, kBreakLengthKey, SetBreakLengthMs);
  LoadTime(profile, kDtrPulseKey, SetDtrPulseMs);
}

bool StoreLineTimes(Profile& profile) {
  bool ok = profile.Write("talvex32", kBreakLengthKey, std::to_string(BreakLengthMs()));
  // Write stands before `ok` so that the second key is written even when the first failed.
  return profile.Write("talvex32", kDtrPulseKey, std::to_string(DtrPulseMs())) && ok;
}

void PulseDtr(SerialPort& port, uint32_t ms, Clock& clock) {
  // Blocks the caller for the whole pulse.
  port.SetDtr(false);
  clock.SleepMs(ms);
  port.SetDtr(true);
}
