// linesim: two pseudo-terminals joined by a simulated serial line. Prints
// the two device names, then relays until interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/linesim.h"

namespace {
// The handler does nothing but set this flag, in a type the language allows a signal handler to
// write.
volatile sig_atomic_t stop_requested = 0;
void OnSignal(int) { stop_requested = 1; }
}  // namespace

// Exits with 0 after the help text or a signal, 2 for bad options and 1 when the pseudo-terminals
// cannot be set up.
int main(int argc, char** argv) {
  LineSimOptions options;
  std::string error;
  if (argc > 1 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    printf("usage: linesim [--rate BITS] [--latency MS] [--ber P] [--drop P] [--burst P:LEN]\n"
           "               [--errors-after BYTES] [--cut BYTES] [--seed N]\n"
           "               [--parity e|o|m|s|n] [--parity-bit]\n"
           "  --parity: a 7-bit line with that parity (the 8th data bit is lost);\n"
           "  --parity-bit: the parity bit arrives as bit 7 instead of being stripped\n");
    return 0;
  }
  if (!ParseLineSimArgs(argc, argv, &options, &error)) {
    fprintf(stderr, "linesim: %s\n", error.c_str());
    return 2;
  }
  // Relaying starts in this constructor and goes on until main returns, so bytes can pass before
  // the names are printed.
  PtyLine line(options);
  if (!line.ok()) {
    fprintf(stderr, "linesim: cannot open pseudo-terminals\n");
    return 1;
  }
  printf("%s %s\n", line.a_path().c_str(), line.b_path().c_str());
  // Output to a pipe is buffered in blocks; without the flush a script waiting for the names would
  // get nothing while pause sleeps.
  fflush(stdout);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  while (!stop_requested) pause();
  // Copies taken while the relay still runs; bytes still on the line are not in bytes_out.
  LineSimCounters ab = line.sim().counters_a_to_b(), ba = line.sim().counters_b_to_a();
  fprintf(stderr, "a->b %llu bytes, %llu bits flipped, %llu dropped; b->a %llu bytes, %llu bits flipped, %llu dropped\n",
          (unsigned long long)ab.bytes_out, (unsigned long long)ab.bits_flipped, (unsigned long long)ab.bytes_dropped,
          (unsigned long long)ba.bytes_out, (unsigned long long)ba.bits_flipped, (unsigned long long)ba.bytes_dropped);
  if (options.parity)
    fprintf(stderr, "parity errors: a->b %llu, b->a %llu\n", (unsigned long long)ab.parity_errors,
            (unsigned long long)ba.parity_errors);
  return 0;
}
