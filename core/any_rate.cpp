#include "core/any_rate.h"

// Only the kernel's termios here: <termios.h> must not be included.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

bool SetAnyRate(int fd, uint32_t baud, std::string* why) {
  auto fail = [why](int error) {
    if (why) *why = strerror(error);
    return false;
  };
  if (baud == 0) return fail(EINVAL);
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return fail(errno);
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &t) != 0) return fail(errno);
  struct termios2 got;
  if (ioctl(fd, TCGETS2, &got) != 0) return fail(errno);
  // A driver that cannot come near the rate leaves another one in force.
  if (got.c_ospeed == 0) return fail(EINVAL);
  return true;
}

uint32_t ReadAnyRate(int fd) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}
