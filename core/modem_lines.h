// The modem lines of a serial device: DTR and RTS that the program drives,
// CTS, DSR, DCD and RI that the device reports; the times the user chose
// for a break and for a DTR pulse (the usual way to reset a board); and
// the pulse itself.
#pragma once

#include <cstdint>

class Clock;
class Profile;
class SerialPort;

enum ModemLine : unsigned {
  kLineDtr = 1u << 0,
  kLineRts = 1u << 1,
  kLineCts = 1u << 2,
  kLineDsr = 1u << 3,
  kLineDcd = 1u << 4,
  kLineRi = 1u << 5,
};
constexpr unsigned kAllModemLines = kLineDtr | kLineRts | kLineCts | kLineDsr | kLineDcd | kLineRi;

// The lines in the order they are shown, with their names.
struct ModemLineName {
  ModemLine line;
  const char* name;
};
inline constexpr ModemLineName kModemLineNames[] = {{kLineDtr, "DTR"}, {kLineRts, "RTS"}, {kLineCts, "CTS"},
                                                    {kLineDsr, "DSR"}, {kLineDcd, "DCD"}, {kLineRi, "RI"}};

// What is known of the lines: `known` has a bit for every line the device
// reported, `on` those of them that are raised. A pty or a pipe reports
// none.
struct ModemLines {
  unsigned known = 0;
  unsigned on = 0;
  bool Known(unsigned line) const { return (known & line) != 0; }
  bool On(unsigned line) const { return (known & on & line) != 0; }
  bool operator==(const ModemLines&) const = default;
};

// TIOCMGET on a descriptor; none known when the device has no modem lines.
ModemLines ReadModemLines(int fd);
// Raises or drops DTR or RTS (TIOCMBIS / TIOCMBIC); false when the device
// has no such line.
bool SetModemLine(int fd, unsigned line, bool on);

// The times in milliseconds, within these bounds; kept in the profile
// (section talvex32) under these keys.
constexpr uint32_t kMinLineTimeMs = 10;
constexpr uint32_t kMaxLineTimeMs = 5000;
constexpr uint32_t kDefaultDtrPulseMs = 100;
constexpr const char* kBreakLengthKey = "BreakMs";
constexpr const char* kDtrPulseKey = "DtrPulseMs";

// The length of a break (Send Break, the Break key, a macro's break);
// kBreakMs until chosen.
uint32_t BreakLengthMs();
// How long a DTR pulse holds DTR low.
uint32_t DtrPulseMs();
// Sets them for this run (held within the bounds).
void SetBreakLengthMs(uint32_t ms);
void SetDtrPulseMs(uint32_t ms);
// Reads both from the profile (a missing or bad value keeps the default);
// stores both into it.
void LoadLineTimes(Profile& profile);
bool StoreLineTimes(Profile& profile);

// Drops DTR, waits `ms` of `clock`, raises DTR again.
void PulseDtr(SerialPort& port, uint32_t ms, Clock& clock);
