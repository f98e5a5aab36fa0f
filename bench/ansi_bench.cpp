// Throughput of the ANSI interpreter and the TTY writer against libvterm's
// screen layer, over the same streams fed in 50-byte chunks as the receive
// thread delivers them: plain text, and text heavy with colours and cursor
// addressing. Prints MB/s for each and our ratio to libvterm.
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "core/setup_record.h"
#include "terminal/ansi.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"

namespace {

// Both generators stop at the first line or word that reaches this size, so the streams run a few
// bytes over 8,388,608; Measure divides by the real length.
constexpr size_t kStreamBytes = 8 << 20;
constexpr size_t kChunk = 50;
constexpr int kRounds = 3;

// Each line holds 20 to 79 printable ASCII characters before its CR LF, so none wraps on an
// 80-column screen. The fixed seed repeats the same stream on every run.
std::string PlainStream() {
  std::mt19937 rng(7);
  std::string s;
  // Size is checked only between lines. The longest adds 79 + 2 bytes, an overshoot of at most 80,
  // so the spare 100 avoids a reallocation.
  s.reserve(kStreamBytes + 100);
  while (s.size() < kStreamBytes) {
    const int len = 20 + static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(' ' + rng() % 95));
    s += "\r\n";
  }
  return s;
}

std::string ColourStream() {
  std::mt19937 rng(11);
  std::string s;
  s.reserve(kStreamBytes + 100);
  char buf[64];
  while (s.size() < kStreamBytes) {
    // Two draws in eight address the cursor, five give another sequence or a line end, and 7 falls
    // to the default with nothing before the word.
    switch (rng() % 8) {
      case 0:
      case 1:
        // Positions count from 1 and stay within the 25 by 80 screen that both sides are given.
        std::snprintf(buf, sizeof buf, "\x1b[%u;%uH", unsigned(1 + rng() % 25), unsigned(1 + rng() % 80));
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "\x1b[1;3%u;4%um", unsigned(rng() % 8), unsigned(rng() % 8));
        break;
      case 3:
        std::snprintf(buf, sizeof buf, "\x1b[3%um", unsigned(rng() % 8));
        break;
      case 4:
        std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[K");
        break;
      case 5:
        std::snprintf(buf, sizeof buf, "\x1b[%uA\x1b[%uC", unsigned(1 + rng() % 3), unsigned(1 + rng() % 9));
        break;
      case 6:
        std::snprintf(buf, sizeof buf, "\r\n");
        break;
      default:
        // Without this the append below would repeat the sequence left in buf by the previous
        // turn.
        buf[0] = 0;
        break;
    }
    s += buf;
    const int word = 3 + static_cast<int>(rng() % 10);
    for (int i = 0; i < word; ++i) s.push_back(static_cast<char>('a' + rng() % 26));
    s.push_back(' ');
  }
  return s;
}

// Best of kRounds, in MB/s.
double Measure(const std::string& stream, const std::function<void()>& fresh,
               const std::function<void(const char*, size_t)>& feed) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The rebuild happens before the clock starts, so construction is not timed and every round
    // begins on a new screen.
    fresh();
    const auto t0 = std::chrono::steady_clock::now();
    // Chunks are cut without regard to content, so an escape sequence can be split between two
    // calls and the interpreter must carry its state across them.
    for (size_t i = 0; i < stream.size(); i += kChunk)
      feed(stream.data() + i, std::min(kChunk, stream.size() - i));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Keeping the fastest round lessens the effect of other load on the machine.
    best = std::max(best, stream.size() / secs / 1e6);
  }
  return best;
}

struct Ours : TerminalHost {
  SetupRecord settings{};
  std::unique_ptr<CellGrid> grid;
  std::unique_ptr<GridViewport> view;
  // Declared after the grid it is built on, so that it is destroyed first.
  std::unique_ptr<AnsiEmulation> ansi;
  size_t replies = 0;
  void Reply(const uint8_t*, size_t n) override { replies += n; }
  // The settings are filled in before the grid and view are constructed from them. The grid gets
  // only raw pointers to the view and to this host; ownership stays here.
  void Fresh(uint16_t terminal) {
    settings.page_length = 25;
    settings.default_attribute = 7;
    settings.terminal = terminal;
    grid = std::make_unique<CellGrid>(settings);
    view = std::make_unique<GridViewport>(settings);
    grid->SetListener(view.get());
    grid->set_host(this);
    view->SetVisible(25, 80);
    ansi = std::make_unique<AnsiEmulation>(*grid);
  }
};

struct Peer {
  VTerm* vt = nullptr;
  ~Peer() { Close(); }
  // Clearing the pointer lets Fresh and the destructor both call this, also when no terminal was
  // ever made.
  void Close() {
    if (vt) vterm_free(vt);
    vt = nullptr;
  }
  void Fresh() {
    Close();
    vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    vterm_output_set_callback(vt, [](const char*, size_t, void*) {}, nullptr);
    // libvterm creates its screen layer on this request. Without it the input would be parsed but
    // no cells filled, and the comparison would favour libvterm.
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
};

void Report(const char* what, double ours, double peer) {
  std::printf("%-44s %9.1f MB/s   libvterm %9.1f MB/s   ratio %5.2f\n", what, ours, peer, ours / peer);
}

}  // namespace

int main() {
  const std::string plain = PlainStream();
  const std::string colour = ColourStream();
  Ours ours;
  Peer peer;

  // The feeds look up ours.ansi, ours.grid and peer.vt at each call, because Fresh replaces those
  // objects between rounds.
  auto ansi_feed = [&](const char* p, size_t n) { ours.ansi->AnsiFeed(reinterpret_cast<const uint8_t*>(p), n); };
  auto tty_feed = [&](const char* p, size_t n) { ours.grid->WriteText(reinterpret_cast<const uint8_t*>(p), n); };
  auto peer_feed = [&](const char* p, size_t n) { vterm_input_write(peer.vt, p, n); };

  std::printf("Terminal interpreters, %zu MB streams in %zu-byte chunks, best of %d\n", kStreamBytes >> 20, kChunk,
              kRounds);
  const double peer_plain = Measure(plain, [&] { peer.Fresh(); }, peer_feed);
  const double ansi_plain = Measure(plain, [&] { ours.Fresh(174); }, ansi_feed);
  const double tty_plain = Measure(plain, [&] { ours.Fresh(162); }, tty_feed);
  const double peer_colour = Measure(colour, [&] { peer.Fresh(); }, peer_feed);
  const double ansi_colour = Measure(colour, [&] { ours.Fresh(174); }, ansi_feed);
  Report("plain text: AnsiFeed", ansi_plain, peer_plain);
  Report("plain text: TTY WriteText", tty_plain, peer_plain);
  Report("colours and cursor addressing: AnsiFeed", ansi_colour, peer_colour);
  return 0;
}
