// bplus_host: a CompuServe B+ host on a tty or pty, e.g. the far end of
// tools/linesim, to try the terminal's B+ transfers by hand.
//
//   bplus_host DEVICE send FILE [NAME]      the terminal downloads FILE
//   bplus_host DEVICE receive FILE [NAME]   the terminal uploads into FILE
// options before DEVICE: --no-enq --no-crc --no-resume --short-params
//   --window N --block-units N --fail-after N --timeout-ms N
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/bplus_host.h"

int main(int argc, char** argv) {
  BplusHostOptions o;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string a = argv[i];
    auto value = [&]() { return i + 1 < argc ? atoi(argv[++i]) : 0; };
    if (a == "--no-enq") o.start_with_enq = false;
    else if (a == "--no-crc") o.crc = false;
    else if (a == "--no-resume") o.resume = false;
    else if (a == "--short-params") o.short_params = true;
    else if (a == "--window") o.send_ahead = value();
    else if (a == "--block-units") o.block_units = value();
    else if (a == "--fail-after") o.fail_after = value();
    else if (a == "--timeout-ms") o.timeout_ms = value();
    else {
      fprintf(stderr, "bplus_host: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i < 3 || (strcmp(argv[i + 1], "send") != 0 && strcmp(argv[i + 1], "receive") != 0)) {
    fprintf(stderr,
            "usage: bplus_host [options] DEVICE send|receive FILE [NAME]\n"
            "options: --no-enq --no-crc --no-resume --short-params --window N --block-units N\n"
            "         --fail-after N --timeout-ms N\n");
    return 2;
  }
  int fd = open(argv[i], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror(argv[i]);
    return 1;
  }
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  o.direction = strcmp(argv[i + 1], "send") == 0 ? 'D' : 'U';
  o.file = argv[i + 2];
  const char* slash = strrchr(o.file.c_str(), '/');
  o.remote_name = argc - i > 3 ? argv[i + 3] : (slash ? slash + 1 : o.file.c_str());
  BplusHostResult r = RunBplusHost(fd, o);
  printf("%s%s%s\n", r.ok ? "complete" : "failed", r.failure.empty() ? "" : ": ", r.failure.c_str());
  if (r.resumed_at >= 0) printf("resumed at %lld\n", static_cast<long long>(r.resumed_at));
  close(fd);
  return r.ok ? 0 : 1;
}
