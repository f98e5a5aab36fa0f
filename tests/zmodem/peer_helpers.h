// Shared pieces of the lrzsz peer tests: our end of a line as a transfer
// link over a descriptor, and runners for downloads and uploads.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/tty_port.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/file_store.h"
#include "transfer/link.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

namespace zmtest {

// Our end: the engines over TtyPort on `fd`, real files and clock (the
// benchmark uses it too).
struct Local {
  explicit Local(int fd, const std::string& download_dir = "", uint32_t baud = 115200)
      : port(fd), progress(stats, SystemClock(), baud),
        link{port, SystemClock(), DiskFiles(), progress, TransferSettings{}, &cancel} {
    link.settings.baud = baud;
    link.settings.download_directory = download_dir.empty() ? "" : download_dir + "/";
    link.settings.zmodem_crc32 = true;
  }
  TtyPort port;
  TransferStats stats;
  TransferProgress progress;
  std::atomic<uint16_t> cancel{0};
  ZmodemMemory memory;
  TransferLink link;

  TransferResult Receive() { return ZmodemReceive(link, memory); }
  TransferResult Send(const std::vector<std::string>& paths) { return ZmodemSend(link, paths, memory); }
};

inline int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Starts an lrzsz program with its stdin and stdout on `fd` (its stderr
// stays ours, so its messages never reach the line).
inline bool StartPeer(testkit::PeerProcess& peer, const std::vector<std::string>& argv, int fd,
                      const std::string& cwd) {
  return peer.Start(argv, fd, cwd, /*keep_stderr=*/true, /*setsid_ctty=*/false);
}

}  // namespace zmtest
