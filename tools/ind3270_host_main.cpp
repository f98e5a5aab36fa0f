// ind3270_host: an IND$FILE host behind a 3270 converter on a tty or pty,
// to try the terminal's IND$FILE downloads by hand.
//
//   ind3270_host DEVICE FILE     serves FILE for the next IND$FILE GTP
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "tools/ind3270_host.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: ind3270_host DEVICE FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  Ind3270Options o;
  o.file = argv[2];
  o.timeout_ms = 60000;
  Ind3270Result r = RunInd3270Host(fd, o);
  printf("%s after %d packets (command: %s)\n", r.ok ? "complete" : r.cancelled ? "cancelled" : "failed", r.packets,
         r.command.c_str());
  close(fd);
  return r.ok ? 0 : 1;
}
