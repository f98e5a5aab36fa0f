/*
 * Stores and fetches strings by section and key in an INI text file, and offers the same calls
 * over a map. Query reads the whole file on each call, cuts it into lines, classifies them and
 * unescapes the first matching entry. Write takes the same path, changes or inserts one line in
 * the list and replaces the file through a temporary one beside it. The escape and unescape
 * functions must stay each other's reverse, since Query decodes what Write stored.
 */
#include "core/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Only spaces and tabs count as blanks; a carriage return stays, and ParseLine and Write each deal
// with it themselves. All-blank text gives an empty string.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool ReadWhole(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  // write may take only part of the bytes, so each round continues at `done`; an interrupted call
  // is tried again.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates every missing folder of `dir` (mode 0700 like other per-user
// configuration folders).
bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  // Parents come first, since mkdir makes one level only. With /home/u present,
  // /home/u/.config/talvex32 first creates .config, then talvex32. The test for slash > 0 ends the
  // recursion at the root.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
  // EEXIST covers a folder that another process made after the stat above.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// A line split into its parts; `kind` tells how the line reads.
struct IniLine {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string name;   // section name or key
  std::string value;  // raw value text of an entry
};

IniLine ParseLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  IniLine out;
  std::string t = TrimBlanks(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return out;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (close == std::string::npos) return out;
    out.kind = IniLine::Section;
    out.name = t.substr(1, close - 1);
    return out;
  }
  // Only the first '=' splits, so a value may hold more of them: "a = b=c" gives the key a and the
  // value b=c.
  size_t eq = t.find('=');
  if (eq == std::string::npos) return out;
  out.kind = IniLine::Entry;
  out.name = TrimBlanks(t.substr(0, eq));
  out.value = TrimBlanks(t.substr(eq + 1));
  return out;
}

// "a\nb\n" gives two lines, not three: a final newline ends the last line and does not start an
// empty one. Write relies on this, as it adds a newline to every line and the file would otherwise
// grow by a blank line each time.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An XDG base directory: the variable when it names an absolute path, else
// `fallback` under $HOME; empty without a usable home.
std::string XdgBase(const char* variable, const char* fallback) {
  const char* xdg = getenv(variable);
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') return std::string();
  return std::string(home) + fallback;
}
}  // namespace

std::string DefaultProfilePath() {
  const std::string base = XdgBase("XDG_CONFIG_HOME", "/.config");
  return base.empty() ? base : base + "/talvex32/talvex32.conf";
}

std::string DefaultDataDirectory() {
  const std::string base = XdgBase("XDG_DATA_HOME", "/.local/share");
  return base.empty() ? base : base + "/talvex32";
}

// QSettings writes a string value with C-like escapes, switches to a
// quoted form when the text holds a list separator or blanks at its ends,
// and doubles a leading '@' (which otherwise marks a typed value).
std::string IniEscapeValue(const std::string& value) {
  std::string out;
  bool quote = false;
  bool hex_pending = false;  // a "\x.." escape must not swallow a following hex digit
  std::string v = (!value.empty() && value[0] == '@') ? "@" + value : value;
  for (unsigned char c : v) {
    if (c == ';' || c == ',' || c == '=') quote = true;
    // After an open-ended escape a hex digit is escaped too. Byte 1 followed by "ab" becomes
    // \x1\x61\x62, because a plain a would be read back as part of \x1a. The flag stays set, as
    // the new escape is open-ended as well.
    if (hex_pending && IsHexDigit(c)) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%x", c);
      out += buf;
      continue;
    }
    hex_pending = false;
    switch (c) {
      // This is read back as octal, so a following 7 would join it; the flag turns that 7 into
      // \x37.
      case '\0': out += "\\0"; hex_pending = true; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\x%x", c);
          out += buf;
          hex_pending = true;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // ParseLine trims the value, so outer spaces survive only inside quotes. Tabs need no test here,
  // being written as \t already.
  if (quote || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = "\"" + out + "\"";
  return out;
}

std::string IniUnescapeValue(const std::string& text) {
  std::string out;
  bool in_quotes = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      in_quotes = !in_quotes;
      ++i;
      continue;
    }
    // A lone backslash at the end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x': {
        unsigned v = 0;
        while (i < text.size() && IsHexDigit(static_cast<unsigned char>(text[i]))) {
          char h = text[i++];
          // Or-ing in 0x20 turns a capital into its small letter. For \x4B the digits give 4 and
          // 11, so v ends as 4 * 16 + 11 = 75, the letter K.
          v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        out += static_cast<char>(v & 0xff);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned v = static_cast<unsigned>(e - '0');
          while (i < text.size() && text[i] >= '0' && text[i] <= '7') v = v * 8 + (text[i++] - '0');
          out += static_cast<char>(v & 0xff);
        } else {
          out += e;  // \" \\ \' \? and anything unknown stand for themselves
        }
    }
  }
  // Undoes the doubling done by IniEscapeValue: "@@x" becomes "@x", while a single leading '@'
  // stays.
  if (out.size() >= 2 && out[0] == '@' && out[1] == '@') out.erase(0, 1);
  return out;
}

std::optional<std::string> IniProfile::Query(const std::string& app, const std::string& key) {
  std::string text;
  if (path_.empty() || !ReadWhole(path_, &text)) return std::nullopt;
  bool in_app = false;
  for (const std::string& raw : SplitLines(text)) {
    IniLine line = ParseLine(raw);
    if (line.kind == IniLine::Section) {
      // Each header decides anew, so a section that appears twice is searched in both places, and
      // entries before the first header never match.
      in_app = line.name == app;
    } else if (line.kind == IniLine::Entry && in_app && line.name == key) {
      return IniUnescapeValue(line.value);
    }
  }
  return std::nullopt;
}

bool IniProfile::Write(const std::string& app, const std::string& key, const std::string& value) {
  if (path_.empty()) return false;
  size_t slash = path_.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash);
  if (!MakeFolders(dir)) return false;

  std::string text;
  bool existed = ReadWhole(path_, &text);
  std::vector<std::string> lines = SplitLines(text);
  const std::string entry = key + "=" + IniEscapeValue(value);

  bool in_app = false, done = false;
  long section_end = -1;  // index after the last non-blank line of the section
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    IniLine line = ParseLine(lines[i]);
    if (line.kind == IniLine::Section) {
      if (in_app) break;
      in_app = line.name == app;
      if (in_app) section_end = static_cast<long>(i) + 1;
    } else if (in_app) {
      if (line.kind == IniLine::Entry && line.name == key) {
        lines[i] = entry;
        done = true;
      } else if (!TrimBlanks(lines[i]).empty() && TrimBlanks(lines[i]) != "\r") {
        // Comments count as content, blank lines do not, even one that holds just a carriage
        // return. For the lines [a], x=1, an empty one and [b], the mark stops at 2, so a new key
        // lands before the empty line.
        section_end = static_cast<long>(i) + 1;
      }
    }
  }
  if (!done) {
    if (section_end >= 0) {
      lines.insert(lines.begin() + section_end, entry);
    } else {
      if (!lines.empty() && !TrimBlanks(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + app + "]");
      lines.push_back(entry);
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";

  // Written beside the old file and renamed over it, so a failed write never
  // leaves half a profile.
  mode_t mode = 0600;
  struct stat st;
  // The new file replaces the old one, so the old permissions have to be carried over; the mask
  // drops the file type bits.
  if (existed && stat(path_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string tmp = path_ + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, out);
  // A write error may show up only at close, so the rename waits for its result.
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tmp.c_str(), path_.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> MemoryProfile::Query(const std::string& app, const std::string& key) {
  // find is used because operator[] would insert an empty value for a missing key and make it look
  // stored.
  auto it = values.find({app, key});
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool MemoryProfile::Write(const std::string& app, const std::string& key, const std::string& value) {
  if (read_only) return false;
  values[{app, key}] = value;
  return true;
}
