/*
 * Feeds TriggerDetector chunk by chunk in the order the receive loop uses and checks its findings.
 * The chunk is slid into a window of recent bytes, where ScanWindow looks for rz CR and the wait
 * text; unless rz CR was found, ScanChunk then looks for ENQ and DLE B in the chunk itself.
 * Detector and window last for a whole case, so a trigger can be spread over steps and an enquiry
 * carries on into the next one.
 */
#include "core/trigger_detector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 74 bytes of received text and a closing NUL.
constexpr int kWindow = 75;

// One chunk as the receive thread reads it, and what must be found in it.
struct Step {
  std::string chunk;
  int next = -1;  // what the one extra read after a trailing DLE gives
  Trigger trigger = Trigger::None;
  bool wait = false;
  // These two mark the chunk at which the mode changes, not the mode itself: a second ENQ during
  // an enquiry expects neither.
  bool binary_on = false;
  bool binary_off = false;
  std::string text = "";    // CisbStart: the text after DLE 'B'
  int extra_reads = 0;      // reads after a trailing DLE
};

struct Case {
  const char* name;
  TriggerSwitches on;
  std::vector<Step> steps;
};

// Slides the chunk into the window as the receive loop does.
void Slide(uint8_t* window, const uint8_t* bytes, int n) {
  constexpr int kKept = kWindow - 1;
  // Of a chunk longer than 74 bytes only the last 74 are kept. For a single byte, the older text
  // moves one place left and the byte lands at index 73, before the NUL.
  const int take = n < kKept ? n : kKept;
  memmove(window, window + take, static_cast<size_t>(kKept - take));
  memcpy(window + kKept - take, bytes + (n - take), static_cast<size_t>(take));
  window[kKept] = 0;
}

TriggerSwitches Switches(bool zmodem, bool cisb, const char* wait = nullptr) {
  TriggerSwitches on;
  on.zmodem = zmodem;
  on.cisb = cisb;
  on.wait_armed = wait != nullptr;
  if (wait) on.wait_pattern = wait;
  return on;
}

TEST(TriggerDetector, ChunkByChunk) {
  const Step kEnq{"\x05", -1, Trigger::CisbEnquiry, false, true};
  // The NUL case gives its length because a plain literal would end at the NUL; the ENQ behind it
  // is not looked at. An enquiry ends with the first later chunk that has neither ENQ nor DLE in
  // it.
  const Case cases[] = {
      {"rz CR in one chunk", Switches(true, false), {{"xrz\r", -1, Trigger::Zmodem}}},
      {"rz CR over three chunks", Switches(true, false), {{"r"}, {"z"}, {"\r", -1, Trigger::Zmodem}}},
      {"rz CR without the automatic start", Switches(false, true), {{"rz\r"}}},
      {"rz alone", Switches(true, false), {{"rz"}, {"x\r"}}},
      {"wait text over two chunks", Switches(false, false, "login:"), {{"log"}, {"in: ", -1, Trigger::None, true}}},
      {"wait text without a wait", Switches(false, false), {{"login: "}}},
      {"rz CR wins over the wait text", Switches(true, false, "rz"), {{"rz\r", -1, Trigger::Zmodem}}},
      {"ENQ", Switches(true, true), {{"a"}, kEnq, {"b", -1, Trigger::None, false, false, true}}},
      {"ENQ twice switches once", Switches(true, true), {kEnq, {"x\x05y", -1, Trigger::CisbEnquiry}}},
      {"ENQ without the automatic start", Switches(true, false), {{"a\x05"}}},
      {"ENQ after a NUL is text", Switches(true, true), {{std::string("a\0\x05", 3)}}},
      {"DLE B in one chunk", Switches(true, true),
       {{"Qab\x10" "B+xyz", -1, Trigger::CisbStart, false, true, false, "+xyz"}}},
      {"DLE ending a chunk, B read after it", Switches(true, true),
       {{"Qab\x10", 'B', Trigger::CisbStart, false, true, false, "", 1}}},
      {"DLE ending a chunk, nothing after it", Switches(true, true), {{"Qab\x10", -1, Trigger::None, false, false, false, "", 1}}},
      {"DLE ending a chunk, text after it", Switches(true, true), {{"R\x10", 'x', Trigger::None, false, false, false, "", 1}}},
      {"DLE without the automatic start", Switches(true, false), {{"R\x10"}}},
      {"DLE B during an enquiry keeps binary mode", Switches(true, true),
       {kEnq, {"\x10" "B", -1, Trigger::CisbStart, false, false, false, ""}}},
      {"a DLE alone does not end the enquiry", Switches(true, true), {kEnq, {"\x10x"}, {"y", -1, Trigger::None, false, false, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerDetector detector;
    uint8_t window[kWindow] = {};
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("chunk " + std::to_string(i));
      // Needs room beyond the chunk for the one extra byte and the NUL after it.
      uint8_t chunk[52] = {};
      int n = static_cast<int>(s.chunk.size());
      memcpy(chunk, s.chunk.data(), s.chunk.size());
      Slide(window, chunk, n);
      int reads = 0;
      TriggerFindings found = detector.ScanWindow(window, kWindow, c.on);
      if (found.trigger != Trigger::Zmodem) {
        // ScanChunk returns a new set of findings, so the wait result of ScanWindow is saved and
        // put back.
        bool wait = found.wait_matched;
        found = detector.ScanChunk(chunk, n, c.on, [&] {
          ++reads;
          return s.next;
        });
        found.wait_matched = wait;
      }
      EXPECT_EQ(found.trigger, s.trigger);
      EXPECT_EQ(found.wait_matched, s.wait);
      EXPECT_EQ(found.binary_on, s.binary_on);
      EXPECT_EQ(found.binary_off, s.binary_off);
      EXPECT_EQ(reads, s.extra_reads);
      // ScanChunk raises n when its extra read gives a byte: "Qab" and DLE are 4, and B makes 5. A
      // read that gives -1 leaves n alone.
      const int want_n = static_cast<int>(s.chunk.size()) + (reads > 0 && s.next >= 0 ? 1 : 0);
      EXPECT_EQ(n, want_n) << "the extra byte joins the chunk";
      EXPECT_EQ(chunk[n], 0);
      if (s.trigger == Trigger::CisbStart) {
        // In "Qab" DLE "B+xyz" text_at is 5 and n is 9, which leaves the four bytes "+xyz". When B
        // itself came from the extra read, the text is empty.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk) + found.text_at, n - found.text_at), s.text);
      }
    }
  }
}

TEST(TriggerDetector, ResetForgetsAnEnquiry) {
  TriggerDetector detector;
  TriggerSwitches on = Switches(false, true);
  uint8_t chunk[4] = {5};
  int n = 1;
  EXPECT_TRUE(detector.ScanChunk(chunk, n, on, [] { return -1; }).binary_on);
  EXPECT_TRUE(detector.in_enquiry());
  detector.Reset();
  EXPECT_FALSE(detector.in_enquiry());
  // The same ENQ switches to binary mode again; without the Reset it would count as a second ENQ
  // of one enquiry and binary_on would stay false.
  EXPECT_TRUE(detector.ScanChunk(chunk, n, on, [] { return -1; }).binary_on);
}

}  // namespace
