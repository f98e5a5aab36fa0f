// Throughput of the VT100/VT220 interpreter against libvterm over the same
// streams in 50-byte chunks, as the receive thread delivers them: plain text
// lines, and a stream heavy with colours, cursor addressing, scrolling
// regions, index/reverse index and line drawing. One run each; prints MB/s
// and our ratio to libvterm; the text streams also with UTF-8 decoding on
// both sides.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/charset.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"
#include "terminal/vt.h"

namespace {

constexpr size_t kBytes = 16 << 20;
constexpr size_t kChunk = 50;

std::string TextLines() {
  std::mt19937 rng(3);
  std::string s;
  s.reserve(kBytes + 128);
  while (s.size() < kBytes) {
    // Lines shorter than the screen, so wrap rules never come into play.
    const int len = 10 + static_cast<int>(rng() % 68);
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>('!' + rng() % 94));
    s += "\r\n";
  }
  return s;
}

std::string ScreenPainting() {
  std::mt19937 rng(5);
  std::string s;
  s.reserve(kBytes + 128);
  char seq[48];
  while (s.size() < kBytes) {
    const unsigned r = rng();
    switch (r % 10) {
      case 0: std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", 1 + (r >> 4) % 24, 1 + (r >> 9) % 60); break;
      case 1: std::snprintf(seq, sizeof seq, "\x1b[0;1;3%u;4%um", (r >> 4) % 8, (r >> 7) % 8); break;
      case 2: std::snprintf(seq, sizeof seq, "\x1b[%um", (r >> 4) % 2 ? 7u : 0u); break;
      case 3: std::snprintf(seq, sizeof seq, "\x1b[K"); break;
      case 4: std::snprintf(seq, sizeof seq, "\x1b[%u;%ur", 1 + (r >> 4) % 10, 12 + (r >> 8) % 13); break;
      case 5: std::snprintf(seq, sizeof seq, "\x1b" "D\x1b" "M\r\n"); break;
      case 6: std::snprintf(seq, sizeof seq, "\x1b(0lqqqk\x1b(B"); break;
      case 7: std::snprintf(seq, sizeof seq, "\x1b[%uA\x1b[%uC", 1 + (r >> 4) % 4, 1 + (r >> 6) % 8); break;
      default: seq[0] = 0; break;
    }
    s += seq;
    const int word = 2 + static_cast<int>((r >> 12) % 12);
    for (int i = 0; i < word; ++i) s.push_back(static_cast<char>('a' + rng() % 26));
    s.push_back(' ');
  }
  return s;
}

// Text lines of a Linux host under UTF-8: words with accented letters,
// dashes, the euro sign and CJK (wide) characters among ASCII.
std::string Utf8Lines() {
  static const char* const kWords[] = {"café",  "naïve", "über", "—",     "€",   "日本語", "straße",
                                       "text",  "line",  "of",   "words", "and", "more",   "plain"};
  std::mt19937 rng(7);
  std::string s;
  s.reserve(kBytes + 128);
  while (s.size() < kBytes) {
    int width = 0;
    while (width < 60) {
      const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
      s += w;
      s += ' ';
      width += 8;
    }
    s += "\r\n";
  }
  return s;
}

double Run(const std::string& stream, const std::function<void(const char*, size_t)>& feed) {
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < stream.size(); i += kChunk) feed(stream.data() + i, std::min(kChunk, stream.size() - i));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return stream.size() / secs / 1e6;
}

// Takes everything the interpreter sends out and drops it, as the program's
// host does while nothing is captured or printed.
struct NoHost : TerminalHost {};

double Ours(const std::string& stream, Charset charset) {
  auto settings = std::make_unique<SetupRecord>();
  settings->terminal = 145;
  settings->default_attribute = 7;
  settings->page_length = 25;
  settings->last_column = 79;
  settings->line_wrap = 1;
  settings->cursor_visible = 1;
  settings->data_bits = 8;
  auto grid = std::make_unique<CellGrid>(*settings);
  grid->SetCharset(charset);
  GridViewport view(*settings);
  grid->SetListener(&view);
  view.SetVisible(24, 80);
  NoHost host;
  grid->set_host(&host);
  VtInterpreter vt(*grid);
  vt.VtReset();
  return Run(stream, [&](const char* p, size_t n) { vt.VtFeed(reinterpret_cast<const uint8_t*>(p), n); });
}

double Libvterm(const std::string& stream, Charset charset) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, charset == Charset::kUtf8 ? 1 : 0);
  vterm_output_set_callback(vt, [](const char*, size_t, void*) {}, nullptr);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  const double mbs = Run(stream, [&](const char* p, size_t n) { vterm_input_write(vt, p, n); });
  vterm_free(vt);
  return mbs;
}

void Report(const char* what, const std::string& stream, Charset charset = Charset::kPc8) {
  const double peer = Libvterm(stream, charset);
  const double ours = Ours(stream, charset);
  std::printf("VtFeed %-28s %8.1f MB/s   libvterm %8.1f MB/s   ratio %5.2f\n", what, ours, peer, ours / peer);
}

}  // namespace

int main() {
  std::printf("VT interpreter, %zu MB per stream in %zu-byte chunks, one run\n", kBytes >> 20, kChunk);
  Report("plain text lines", TextLines());
  Report("colours, cursor and regions", ScreenPainting());
  Report("plain text lines, UTF-8", TextLines(), Charset::kUtf8);
  Report("UTF-8 text lines, UTF-8", Utf8Lines(), Charset::kUtf8);
  return 0;
}
