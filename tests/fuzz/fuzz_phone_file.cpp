// Arbitrary bytes as a phone file: opening, sorting and rewriting must stay
// inside the table, and what is written reads back the same.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dialing/phone_book.h"

namespace {
// Empty until Folder() first runs. A plain array has no destructor, so it is still readable when
// RemoveFolder runs at exit.
char folder[64];
void RemoveFolder() {
  // The file goes first, because rmdir removes only an empty directory.
  unlink((std::string(folder) + "/f.fon").c_str());
  rmdir(folder);
}
std::string Folder() {
  if (!folder[0]) {
    snprintf(folder, sizeof folder, "/tmp/fuzz_phone_file.XXXXXX");
    // mkdtemp writes the final name into folder itself. The exit handler is registered only on
    // success, so the /tmp fallback is never passed to rmdir.
    if (mkdtemp(folder)) atexit(RemoveFolder);
    else snprintf(folder, sizeof folder, "/tmp");
  }
  return folder;
}
void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Folder() + "/f.fon";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (size) (void)!write(fd, data, size);
  close(fd);

  static PhoneBook book;
  OpenPhoneFile(book, path);
  int n = EntryCount(book);
  // The product bounds n by whole records, so a partial record at the end of the input cannot
  // count as an entry.
  Check(n <= kPhoneEntries && static_cast<size_t>(n) * kPhoneEntrySize <= size, "no more entries than records");
  for (int i = 0; i < n; ++i) Check(memchr(book.entries[i].name, 0, sizeof book.entries[i].name), "name terminated");
  for (int i = 0; i < n; ++i) {
    if (book.entries[i].dial_mark == kMarkAutoDone || book.entries[i].dial_mark == kMarkPicked)
      Check(false, "marks normalised");
  }
  // Keys run from 0 to 2 * kSortItems - 1; empty input has no first byte and takes key 0.
  int key = size ? data[0] % (2 * kSortItems) : 0;
  SortPhoneTable(book, key);
  Check(EntryCount(book) == n, "sorting keeps the entries");
  if (SavePhoneTable(book, n)) {
    PhoneBook again;
    OpenPhoneFile(again, path);
    Check(EntryCount(again) == n, "rewrite reads back");
    Check(memcmp(again.entries.data(), book.entries.data(), static_cast<size_t>(n) * kPhoneEntrySize) == 0,
          "rewrite reads back the same");
  }
  // n > 0 guards the modulus, and by the first check it also means size > 0, so data[size - 1]
  // exists. A last byte of 200 with 7 entries picks entry 4.
  if (n > 0) RecordEntryTransfer(book, data[size - 1] % n, TransferSide::kDownload, size);
  return 0;
}
