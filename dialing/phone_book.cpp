#include "dialing/phone_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "transfer/protocols.h"

uint16_t connected_entry = 0;

PhoneBook& phone_book() {
  static PhoneBook book;
  return book;
}

int EntryCount(const PhoneBook& book) {
  int n = 0;
  while (n < kPhoneEntries && !EntryEmpty(book.entries[n])) ++n;
  return n;
}

int FindEntry(const PhoneBook& book, std::string_view name) {
  int n = EntryCount(book);
  for (int i = 0; i < n; ++i)
    if (EqualNoCase(FieldText(book.entries[i].name), name)) return i;
  return -1;
}

namespace {
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The file a path names once its symbolic links are followed (the last
// link's target, which need not exist yet); a relative link is taken from
// its link's directory. A loop or an unreadable link leaves the path as it
// came, so the rewrite replaces that name as before.
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/' && at.find('/') != std::string::npos) target = DirectoryOf(at) + target;
    at = target;
  }
  return path;
}
}  // namespace

bool LoadPhoneTable(PhoneBook& book) {
  int fd = open(book.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  for (int i = 0; i < kPhoneEntries; ++i) {
    PhoneEntry e;
    size_t got = 0;
    while (got < sizeof e) {
      ssize_t r = read(fd, reinterpret_cast<char*>(&e) + got, sizeof e - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got < sizeof e) break;
    // A name without its terminator is cut to its field.
    e.name[sizeof e.name - 1] = 0;
    book.entries[i] = e;
    if (EntryEmpty(e)) break;
  }
  close(fd);
  return true;
}

void OpenPhoneFile(PhoneBook& book, const std::string& path) {
  book.path = path;
  book.entries.fill(PhoneEntry{});
  LoadPhoneTable(book);
  int n = EntryCount(book);
  for (int i = 0; i < n; ++i) {
    PhoneEntry& e = book.entries[i];
    uint16_t mark = e.dial_mark;
    if (mark == kMarkAutoDone) mark = kMarkAuto;
    else if (mark == kMarkPicked) mark = kMarkNone;
    if (mark == e.dial_mark) continue;
    e.dial_mark = mark;
    WriteEntry(book, i);
  }
}

bool SavePhoneTable(PhoneBook& book, int count) {
  // Through a symbolic link the file it points to is rewritten; the link stays.
  const std::string file = FollowLinks(book.path);
  std::string temp = DirectoryOf(file) + ".talvex-fon-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  int written = 0;
  for (int i = 0; i < kPhoneEntries && written < count && ok; ++i) {
    if (EntryEmpty(book.entries[i])) continue;
    ok = WriteAll(fd, &book.entries[i], sizeof(PhoneEntry));
    ++written;
  }
  if (ok && written < kPhoneEntries) {
    PhoneEntry end{};
    ok = WriteAll(fd, &end, sizeof end);
  }
  // The file keeps the permissions an existing phone file had.
  struct stat st;
  if (ok && stat(file.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  else if (ok) fchmod(fd, 0644);
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  LoadPhoneTable(book);
  return true;
}

bool WriteEntry(const PhoneBook& book, int index) {
  if (index < 0 || index >= kPhoneEntries) return false;
  int fd = open(book.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = pwrite(fd, &book.entries[index], sizeof(PhoneEntry),
                   static_cast<off_t>(index) * kPhoneEntrySize) == static_cast<ssize_t>(sizeof(PhoneEntry));
  ok = (close(fd) == 0) && ok;
  return ok;
}

bool CreatePhoneFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

namespace {
constexpr const char* kSortTexts[kSortItems] = {"Name", "Number", "Baud Rate", "Last On", "Times On",
                                                "Download CPS", "Upload CPS", "Dial Prefix", "Dial Suffix"};

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The keyed comparison alone; *ties_by_name tells whether equal keys are
// then ordered by name.
int CompareKey(const PhoneEntry& a, const PhoneEntry& b, int item, bool* ties_by_name) {
  *ties_by_name = true;
  switch (item) {
    case kSortName: *ties_by_name = false; return CompareNoCase(FieldText(a.name), FieldText(b.name));
    case kSortNumber: *ties_by_name = false; return CompareNoCase(FieldText(a.number), FieldText(b.number));
    case kSortBaud: return CompareNoCase(FieldText(a.baud), FieldText(b.baud));
    case kSortLastOn: *ties_by_name = false; return Sign(a.last_on, b.last_on);
    case kSortTimesOn: return Sign(a.times_on, b.times_on);
    case kSortDownloadCps: return Sign(a.download_cps, b.download_cps);
    case kSortUploadCps: return Sign(a.upload_cps, b.upload_cps);
    case kSortPrefix: return Sign(a.prefix_choice, b.prefix_choice);
    case kSortSuffix: return Sign(a.suffix_choice, b.suffix_choice);
    default: *ties_by_name = false; return 0;
  }
}
}  // namespace

const char* SortItemText(int item) { return item >= 0 && item < kSortItems ? kSortTexts[item] : ""; }

void SortPhoneTable(PhoneBook& book, int sort_key) {
  int n = EntryCount(book);
  if (n < 2) return;
  int item = sort_key / 2;
  bool descending = sort_key % 2 == 1;
  // A stable sort places equal entries exactly as adjacent swaps of strictly
  // out-of-order neighbours would.
  std::stable_sort(book.entries.begin(), book.entries.begin() + n, [&](const PhoneEntry& a, const PhoneEntry& b) {
    bool ties_by_name = false;
    int c = CompareKey(a, b, item, &ties_by_name);
    if (c != 0) return descending ? c > 0 : c < 0;
    // The tie-break is ascending by name in both orders.
    return ties_by_name && CompareNoCase(FieldText(a.name), FieldText(b.name)) < 0;
  });
}

bool SortAndSave(PhoneBook& book, int sort_key) {
  SortPhoneTable(book, sort_key);
  return SavePhoneTable(book, EntryCount(book));
}

void RecordEntryTransfer(PhoneBook& book, int index, TransferSide side, int64_t cps) {
  if (index < 0 || index >= kPhoneEntries || EntryEmpty(book.entries[index])) return;
  PhoneEntry& e = book.entries[index];
  // The packed record's fields are read and written by value: they are not
  // aligned for references.
  bool down = side == TransferSide::kDownload;
  // 64-bit sums: 65535 files at 65535 cps plus a rate do not fit 32 bits.
  uint64_t files = down ? e.files_downloaded : e.files_uploaded;
  uint64_t mean = down ? e.download_cps : e.upload_cps;
  uint64_t rate = static_cast<uint64_t>(cps < 0 ? 0 : (cps > UINT32_MAX ? UINT32_MAX : cps));
  uint16_t new_mean = static_cast<uint16_t>((files * mean + rate) / (files + 1));
  uint16_t new_files = static_cast<uint16_t>(files + 1);
  if (down) {
    e.download_cps = new_mean;
    e.files_downloaded = new_files;
  } else {
    e.upload_cps = new_mean;
    e.files_uploaded = new_files;
  }
  WriteEntry(book, index);
}

PhoneEntry NewEntry(std::string_view name, uint32_t baud, uint16_t terminal, int64_t now) {
  PhoneEntry e{};
  SetFieldText(e.name, name);
  SetFieldText(e.baud, std::to_string(baud));
  SetFieldText(e.parity, "None");
  SetFieldText(e.data_bits, "8");
  SetFieldText(e.stop_bits, "1");
  e.protocol = static_cast<uint16_t>(FindProtocol(Zmodem)->button_id);  // ZMODEM's Transfer Protocols button
  e.prefix_choice = 1;
  e.suffix_choice = 1;
  e.last_on = static_cast<int32_t>(now);
  e.terminal = terminal;
  e.dial_mark = kMarkNone;
  return e;
}

std::string LocalTime24(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm_local;
  if (!localtime_r(&t, &tm_local)) return std::string(24, ' ');
  char buf[32];
  strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm_local);
  return buf;
}
