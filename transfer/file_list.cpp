/*
 * Turns one name into a flat list of regular files. ExpandFileSpec splits the name at its last
 * slash into a directory prefix and a pattern; Expand resolves the pattern there and calls itself
 * for subdirectories before it adds files. The whole recursion appends to the caller's list, so
 * entries already in it count towards the limit.
 */
#include "transfer/file_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/messages.h"
#include "transfer/request.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  // Symbolic links to directories are not followed, so a link loop cannot
  // expand forever.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, unlike IsDirectory: a link to a regular file is listed, while a link to a
// directory is neither entered nor listed.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names in `dir` matching `pattern`, sorted so a listing does not depend on
// the directory's internal order.
std::vector<std::string> Matches(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

int Expand(const std::string& dir, const std::string& pattern, std::vector<std::string>& list, int depth) {
  int added = 0;
  if (depth > 64) return 0;
  std::vector<std::string> names;
  if (HasWildcard(pattern)) {
    names = Matches(dir, pattern);
  } else {
    // Taken without a look at the directory; a name that does not exist fails both type tests
    // below and adds nothing.
    names.push_back(pattern);
  }
  // Subdirectories first, depth first.
  for (const auto& name : names) {
    if (list.size() >= static_cast<size_t>(MAX_TRANSFER_FILES)) return added;
    // Dot names are skipped for descent only. A hidden file still gets listed below, since fnmatch
    // with flags 0 lets "*" match a leading dot.
    if (name.empty() || name[0] == '.') continue;
    std::string full = dir + name;
    if (IsDirectory(full)) added += Expand(full + "/", "*", list, depth + 1);
  }
  for (const auto& name : names) {
    if (list.size() >= static_cast<size_t>(MAX_TRANSFER_FILES)) return added;
    std::string full = dir + name;
    if (IsRegularFile(full)) {
      list.push_back(full);
      ++added;
    }
  }
  return added;
}

}  // namespace

int ExpandFileSpec(std::string_view name, std::vector<std::string>& list) {
  std::string s(name);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty()) return 0;
  // The prefix keeps its slash because Expand simply joins the strings: "a/b*.txt" gives "a/" and
  // "b*.txt", and "docs/" gives an empty prefix and "docs".
  size_t cut = s.find_last_of('/');
  std::string dir = cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? s : s.substr(cut + 1);
  if (pattern.empty()) return Expand(dir, "*", list, 0);  // "/" itself
  return Expand(dir, pattern, list, 0);
}

void ShowMaximumFilesMessage() {
  MessageBoxSpec box;
  box.text = "The maximum number of files that can be sent at one time is 800.";
  box.title = "Maximum Files!";
  box.buttons = MbButtons::Ok;
  box.icon = MbIcon::Warning;
  PostMessageBox(box);
}
