/*
 * Builds local paths for downloads and reduces paths to names, by text alone and without looking
 * at the disk. SafeRemoteName strips a host's name to one harmless component, which
 * JoinDownloadPath can then place in a directory.
 */
#include "transfer/names.h"

std::string JoinDownloadPath(std::string_view dir, std::string_view working_dir, std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string path(dir.empty() ? working_dir : dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string SafeRemoteName(std::string_view remote) {
  size_t cut = remote.find_last_of("/\\");
  if (cut != std::string_view::npos) remote.remove_prefix(cut + 1);
  // This follows the separator cut, so "C:A.TXT", which has no separator, also becomes "A.TXT".
  if (remote.size() >= 2 && remote[1] == ':') remote.remove_prefix(2);
  std::string name;
  for (char c : remote) {
    unsigned char u = static_cast<unsigned char>(c);
    name += (u < 0x20 || u == 0x7F) ? '_' : c;
  }
  // Tested before the dots are replaced; afterwards ".." would already be "__" and miss this case.
  if (name.empty() || name == "." || name == "..") return "unnamed";
  // No hidden files: a host must not create or replace ".profile" and the like.
  for (char& c : name) {
    if (c != '.') break;
    c = '_';
  }
  return name;
}

std::string BaseName(std::string_view path) {
  size_t cut = path.find_last_of('/');
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  return std::string(path);
}

std::string DisplayName(std::string_view path) {
  std::string name = BaseName(path);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}
