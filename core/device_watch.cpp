// Waiting for a device to come back (a USB adapter unplugged and plugged in
// again): its by-id name, and a wait on the folders it appears in.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/device_watch.h"

namespace {

// The path with symbolic links resolved; empty when it does not resolve.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Watches the nearest folder of `path` that is there (the folder itself may
// go with the device, as /dev/serial/by-id does with the last adapter).
void WatchFolderOf(int inotify_fd, const std::string& path) {
  std::string folder = FolderOf(path);
  for (;;) {
    if (inotify_add_watch(inotify_fd, folder.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF) >= 0 ||
        folder == "/" || folder == ".")
      return;
    folder = FolderOf(folder);
  }
}

}  // namespace

// The link in `folder` that resolves to `device_path`, or "".
std::string ByIdLinkFor(const std::string& device_path, const std::string& folder) {
  std::string real = RealPath(device_path);
  if (real.empty()) return {};
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string link = folder + "/" + e->d_name;
    if (RealPath(link) == real && (found.empty() || link < found)) found = link;
  }
  closedir(dir);
  return found;
}

std::string AwayText(int64_t ms) {
  char text[32];
  if (ms < 10000)
    snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(ms / 1000),
             static_cast<long long>(ms % 1000 / 100));
  else if (ms < 60000)
    snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms / 1000));
  else
    snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(ms / 60000),
             static_cast<long long>(ms / 1000 % 60));
  return text;
}

std::string ReopenNameFor(const std::string& path) {
  struct stat st;
  // A name that is a link already (a by-id name, a link of the user's) is
  // kept as it is; a plain node is looked up among the by-id links.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return path;
  std::string link = ByIdLinkFor(path, kByIdFolder);
  return link.empty() ? path : link;
}

DeviceWatch::DeviceWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DeviceWatch::~DeviceWatch() {
  if (fd_ >= 0) close(fd_);
}

bool DeviceWatch::Wait(const std::string& name, int wake_fd, int ms) {
  if (fd_ >= 0) {
    WatchFolderOf(fd_, name);
    std::string target = RealPath(name);
    if (!target.empty()) WatchFolderOf(fd_, target);
  }
  struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  int r = poll(p, 2, ms);
  if (r > 0 && (p[1].revents & POLLIN)) return false;
  if (r > 0 && (p[0].revents & POLLIN)) {
    char events[4096];
    while (read(fd_, events, sizeof events) > 0) {
    }
  }
  return true;
}
