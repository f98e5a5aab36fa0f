// Bit rates outside the classic Bnnn list. Linux sets any rate a driver
// can make through termios2 with BOTHER (TCGETS2/TCSETS2); the driver may
// round it, so the rate in force is read back rather than assumed. Kept
// apart from <termios.h>, whose struct termios clashes with the kernel's.
#pragma once

#include <cstdint>
#include <string>

// Sets input and output rate of the tty `fd` to `baud` through termios2.
// False with the driver's reason in *why when the driver refused it.
bool SetAnyRate(int fd, uint32_t baud, std::string* why = nullptr);
// The output rate in force as the driver reports it; 0 when it cannot be
// read (not a tty, or no termios2).
uint32_t ReadAnyRate(int fd);
