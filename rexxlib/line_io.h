// Byte I/O on the descriptors a script inherits (the serial line, the
// program's pipes). The line is shared with the program and may be in
// non-blocking mode, so reads wait with poll and writes retry until done.
#pragma once

#include <string>
#include <string_view>

namespace rxtvx {

// The port's read time-out in milliseconds for this script process: taken
// from TALVEX_READ_TIMEOUT_MS at first use (1000 when unset), changed by
// READ_TIMEOUT.
int ReadTimeoutMs();
void SetReadTimeoutMs(int ms);

// One byte within `timeout_ms` (negative: wait for ever): the byte, or -1
// on time-out, end of file or error.
int ReadByte(int fd, int timeout_ms);
// Writes everything; the count written (short only when the descriptor
// failed).
size_t WriteAll(int fd, std::string_view bytes);
// Reads until a zero byte or `limit` bytes; waits for ever (a reply comes
// when the program has done the work). End of file ends the text early.
std::string ReadReply(int fd, size_t limit);

}  // namespace rxtvx
