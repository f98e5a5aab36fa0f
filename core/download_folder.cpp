#include "core/download_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The first line `xdg-user-dir DOWNLOAD` prints; empty when it cannot run.
std::string XdgDownloadDir() {
  FILE* p = popen("xdg-user-dir DOWNLOAD 2>/dev/null", "re");
  if (!p) return {};
  std::string line;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') break;
  }
  // The rest of the output, if any, is read so the program can end.
  while (fgets(buf, sizeof buf, p)) {
  }
  int status = pclose(p);
  if (status != 0) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DefaultDownloadFolder() {
  const char* home_env = std::getenv("HOME");
  if (!home_env || home_env[0] != '/') return {};
  const std::string home = WithSlash(home_env);
  // The answer depends only on the environment; asked once per HOME.
  static std::mutex mutex;
  static std::string cached_home, cached;
  std::lock_guard<std::mutex> lock(mutex);
  if (cached_home == home && !cached.empty()) return cached;
  std::string downloads = WithSlash(XdgDownloadDir());
  if (downloads.size() < 2 || downloads[0] != '/' || downloads == home) downloads = home + "Downloads/";
  cached_home = home;
  cached = downloads + "Talvex32/";
  return cached;
}

bool PrepareDownloadFolder(const std::string& dir) {
  if (dir.empty()) return false;
  if (IsDirectory(dir)) return true;
  const std::string folder = DefaultDownloadFolder();
  if (folder.empty() || WithSlash(dir) != folder) return false;
  // The downloads folder first (it may be missing on a fresh account).
  const std::string parent = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
  if (!IsDirectory(parent) && mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsDirectory(folder);
}
