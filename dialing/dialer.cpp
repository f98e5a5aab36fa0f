/*
 * Works through the dial queue until an entry connects or the dialing is given up. DialCurrent
 * sends the dial string and starts the carrier time-out; a failure line or the time-out moves the
 * queue on and starts a pause, whose timer dials again. Connect records the call and leaves it to
 * a last timer to end the dialog. awaiting_result is set before a dialing and cleared once the
 * call is decided, so ModemLine drops late answers.
 */
#include "dialing/dialer.h"

#include <cstdio>
#include <cstdlib>

#include "core/result_line.h"
#include "core/setup_record.h"
#include "dialing/modem_result.h"

void DialQueue::RemoveCurrent() {
  // A position outside the queue removes nothing.
  if (pos >= 0 && pos < static_cast<int>(indices.size())) indices.erase(indices.begin() + pos);
}

DialQueue& dial_queue() {
  static DialQueue queue;
  return queue;
}

namespace {
// The attempt counts are cleared for unwanted entries too. The walk ends at the first empty entry,
// where EntryCount stops.
void QueueWhere(PhoneBook& book, DialQueue& queue, bool (*wanted)(uint16_t mark)) {
  queue.Clear();
  int n = EntryCount(book);
  for (int i = 0; i < n; ++i) {
    book.entries[i].dial_attempts = 0;
    if (wanted(book.entries[i].dial_mark)) queue.indices.push_back(static_cast<uint16_t>(i));
  }
}

// Choices count from 1: 2 gives texts[1], while 0 or 7 falls back to texts[0].
std::string_view Choice(const std::string (&texts)[3], uint16_t choice) {
  return (choice >= 1 && choice <= 3) ? texts[choice - 1] : texts[0];
}
}  // namespace

void QueueMarkedEntries(PhoneBook& book, DialQueue& queue) {
  QueueWhere(book, queue, [](uint16_t mark) { return mark == kMarkAuto || mark == kMarkPicked; });
}

void QueueStartupEntries(PhoneBook& book, DialQueue& queue) {
  QueueWhere(book, queue, [](uint16_t mark) { return mark == kMarkAuto; });
}

DialSettings DialSettingsFromSetup() {
  DialSettings s;
  s.prefixes[0] = FieldText(setup.prefix1);
  s.prefixes[1] = FieldText(setup.prefix2);
  s.prefixes[2] = FieldText(setup.prefix3);
  s.suffixes[0] = FieldText(setup.suffix1);
  s.suffixes[1] = FieldText(setup.suffix2);
  s.suffixes[2] = FieldText(setup.suffix3);
  s.carrier_timeout_ms = setup.dial_timeout;
  s.redial_pause_ms = setup.redial_delay;
  s.sound = setup.sound != 0;
  return s;
}

Dialer::Dialer(PhoneBook& book, DialQueue& queue, DialerHost& host, Clock& clock, DialSettings settings)
    : book_(book), queue_(queue), host_(host), clock_(clock), settings_(std::move(settings)) {}

// Gives the table index, not the queue position: with indices {4, 9} and pos 1 it is 9. An empty
// queue gives 0, which keeps entry() inside the table.
int Dialer::current_entry() const {
  if (queue_.empty()) return 0;
  return queue_.indices[static_cast<size_t>(queue_.pos)];
}

// Text that does not start with a number becomes 0. Parity goes by its first letter, so "None"
// gives 'N' and "even" gives 'E'.
LineSettings Dialer::EntryLine(const PhoneEntry& e) {
  LineSettings line;
  line.baud = static_cast<uint32_t>(strtoul(std::string(FieldText(e.baud)).c_str(), nullptr, 10));
  line.data_bits = static_cast<uint16_t>(strtoul(std::string(FieldText(e.data_bits)).c_str(), nullptr, 10));
  line.stop_bits = static_cast<uint16_t>(strtoul(std::string(FieldText(e.stop_bits)).c_str(), nullptr, 10));
  char p = e.parity[0];
  line.parity = (p >= 'a' && p <= 'z') ? static_cast<char>(p - 'a' + 'A') : p;
  return line;
}

std::string Dialer::DialString(const PhoneEntry& e) const {
  std::string s(Choice(settings_.prefixes, e.prefix_choice));
  s += FieldText(e.number);
  s += Choice(settings_.suffixes, e.suffix_choice);
  return s;
}

void Dialer::LoadEntryLine() { host_.SetCurrentLine(EntryLine(entry())); }

void Dialer::DialCurrent(bool show_entry) {
  PhoneEntry& e = book_.entries[current_entry()];
  if (show_entry) host_.ShowEntry(FieldText(e.name), FieldText(e.number));
  ++e.dial_attempts;
  // The fixed text has 16 characters and a 32-bit count at most 10 digits, 27 with the terminator.
  char status[40];
  snprintf(status, sizeof status, "Dialing attempt %u", static_cast<unsigned>(e.dial_attempts));
  host_.ShowStatus(status);
  host_.ShowWaiting(false);
  host_.SetTitle("Dialing - " + std::string(FieldText(e.name)));
  host_.SendString(DialString(e));
  state_ = kAwaiting;
  host_.StartTimer(settings_.carrier_timeout_ms);
}

void Dialer::Start() {
  if (queue_.empty()) {
    host_.End(kDialGivenUp);
    return;
  }
  LoadEntryLine();
  host_.ConfigurePort();
  // Set before the dial string goes out, so that a quick answer is not dropped.
  awaiting_result = 1;
  DialCurrent(true);
}

// The state chosen here tells Timer what follows: kNextPause programs the port and shows the
// entry, kRedialPause just dials again.
void Dialer::Pause(State state) {
  state_ = state;
  host_.StartTimer(settings_.redial_pause_ms);
  host_.ShowWaiting(true);
  host_.ShowStatus("Waiting");
}

void Dialer::Timer() {
  switch (state_) {
    case kAwaiting:
      host_.StopTimer();
      // Cleared before the carriage return is sent: the modem's reply to it would otherwise count
      // as a failure and advance the queue a second time.
      awaiting_result = 0;
      host_.SendString("^M");  // makes the modem abandon the call
      queue_.Advance();
      LoadEntryLine();
      Pause(kNextPause);
      break;
    case kNextPause:
    case kRedialPause:
      host_.StopTimer();
      awaiting_result = 1;
      host_.PostReceiveGate();
      if (state_ == kNextPause) host_.ConfigurePort();
      DialCurrent(state_ == kNextPause);
      break;
    case kConnected:
      host_.StopTimer();
      state_ = kIdle;
      host_.End(kDialConnected);
      break;
    default:
      host_.StopTimer();
      break;
  }
}

void Dialer::ModemLine(std::string_view line) {
  if (awaiting_result.load() != 1) return;
  // Drops the leading line feed. The test is needed because substr(1) on an empty view throws.
  std::string_view shown = line.empty() ? line : line.substr(1);
  switch (ClassifyModemLine(line)) {
    case ModemResult::kFailure:
      awaiting_result = 0;
      host_.ShowWaiting(true);
      host_.StopTimer();
      host_.ShowStatus(shown);
      host_.PostReceiveGate();
      queue_.Advance();
      LoadEntryLine();
      // Same steps as Pause, except that the modem's own text stays in the status instead of
      // "Waiting".
      state_ = kNextPause;
      host_.StartTimer(settings_.redial_pause_ms);
      break;
    case ModemResult::kConnect:
      Connect(shown);
      break;
    case ModemResult::kNone:
      break;
  }
  host_.PostReceiveGate();
}

void Dialer::Connect(std::string_view shown) {
  host_.StopTimer();
  awaiting_result = 0;
  // Kept in a variable because current_entry() names another entry once the queue has shrunk.
  int index = current_entry();
  connected_entry = static_cast<uint16_t>(index);
  PhoneEntry& e = book_.entries[index];
  e.last_on = static_cast<int32_t>(clock_.WallSeconds());
  ++e.times_on;
  // Comes after the statistics, since it also writes the record to the file, and before
  // RemoveCurrent, since it finds the entry through the queue.
  DropCurrentMark();
  queue_.RemoveCurrent();
  // The queue keeps its remaining entries; a position past its end comes
  // back to the start for a later run.
  if (queue_.pos >= static_cast<int>(queue_.indices.size())) queue_.pos = 0;
  host_.ShowStatus(shown);

  DialConnection c;
  c.entry = index;
  c.line = std::string(shown);
  c.name = std::string(FieldText(e.name));
  c.baud = ConnectBaud(shown);
  c.has_script = !FieldText(e.script).empty();
  c.terminal = FindTerminalType(e.terminal) ? e.terminal : uint16_t{TerminalAnsi};
  c.when = e.last_on;
  host_.Connected(c);
  state_ = kConnected;
  host_.StartTimer(kDialConnectedMs);
}

void Dialer::DropCurrentMark() {
  int index = current_entry();
  PhoneEntry& e = book_.entries[index];
  // A finished automatic entry is not queued again until OpenPhoneFile turns its mark back; a
  // picked one loses its mark for good.
  if (e.dial_mark == kMarkAuto) e.dial_mark = kMarkAutoDone;
  else if (e.dial_mark == kMarkPicked) e.dial_mark = kMarkNone;
  WriteEntry(book_, index);
}

// Blocks the caller while DTR is low.
void Dialer::HangUpBriefly() {
  host_.SetDtr(false);
  if (settings_.sound) host_.Alarm();
  clock_.SleepMs(kDialHangupMs);
  host_.SetDtr(true);
}

// Also succeeds during a pause, when no call is out; the carriage return is sent then too.
bool Dialer::AbandonCall() {
  if (state_ == kIdle || state_ == kConnected) return false;
  awaiting_result = 0;
  // Each button starts its own pause; the old timer must not fire meanwhile.
  host_.StopTimer();
  host_.ShowWaiting(true);
  host_.SendString("^M");  // makes the modem abandon the call
  return true;
}

void Dialer::Redial() {
  if (!AbandonCall()) return;
  HangUpBriefly();
  Pause(kRedialPause);
}

void Dialer::Skip() {
  if (!AbandonCall()) return;
  // With a single entry queued, Advance comes back to it and the same number is dialed after the
  // pause.
  queue_.Advance();
  HangUpBriefly();
  LoadEntryLine();
  Pause(kNextPause);
}

void Dialer::Delete() {
  if (!AbandonCall()) return;
  DropCurrentMark();
  queue_.RemoveCurrent();
  // Has to be settled before the clamp below, which would give -1 for an empty queue.
  if (queue_.empty()) {
    host_.StopTimer();
    HangUpBriefly();
    state_ = kIdle;
    host_.End(kDialGivenUp);
    return;
  }
  // The entry that moved into the deleted one's place waits for the next
  // pass: advancing from the old position passes over it.
  if (queue_.pos >= static_cast<int>(queue_.indices.size())) queue_.pos = static_cast<int>(queue_.indices.size()) - 1;
  // Deleting the second of three leaves pos 1 on the last of two, so this wraps to the first; the
  // former third is dialed after it.
  queue_.Advance();
  HangUpBriefly();
  LoadEntryLine();
  Pause(kNextPause);
}

void Dialer::Cancel() {
  if (state_ == kIdle) return;
  // The modem's answer to the abandoned call is not a result any more.
  awaiting_result = 0;
  host_.ShowWaiting(true);
  host_.StopTimer();
  host_.SendString("^M");
  HangUpBriefly();
  // Idle before End, so a timer that still fires reaches Timer's default branch and merely stops
  // itself.
  state_ = kIdle;
  awaiting_result = 0;
  host_.End(kDialGivenUp);
}
