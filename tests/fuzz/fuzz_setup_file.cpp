// Arbitrary bytes as the setup file (and as the profile file): loading must
// never read outside its buffers, and must always end with a current record.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/profile.h"
#include "core/setup_file.h"

namespace {

// The scratch folder, kept in a plain array so that it outlives the exit
// handler that removes it.
char folder[64];

void RemoveFolder() {
  for (const char* name : {"/setup.dat", "/talvex32.conf", "/talvex32.conf.new"}) {
    unlink((std::string(folder) + name).c_str());
  }
  rmdir(folder);
}

std::string Folder() {
  if (!folder[0]) {
    snprintf(folder, sizeof folder, "/tmp/fuzz_setup_file.XXXXXX");
    if (mkdtemp(folder)) {
      atexit(RemoveFolder);
    } else {
      snprintf(folder, sizeof folder, "/tmp");
    }
  }
  return folder;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  working_dir = Folder() + "/";

  // In memory: the exact bytes, no more (ASan sees a read past them).
  std::memset(&setup, 0, sizeof setup);
  uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  ApplySetupImage(copy, size);
  free(copy);
  Check(FieldText(setup.version) == "1.11", "record is current after the image");

  // Through the file, with positions.
  std::memset(&setup, 0, sizeof setup);
  setup_path = working_dir + "setup.dat";
  WriteBytes(setup_path, data, size);
  Check(LoadSetup() == 1, "LoadSetup reports success");
  Check(FieldText(setup.version) == "1.11", "record is current after loading");
  for (int slot = 1; slot <= 6; ++slot) {
    Swp swp{};
    int stored = LoadPosition(slot, swp);
    Check(stored == 0 || (slot >= 2 && slot <= 5 && swp.cy != 0), "stored positions have cy");
  }

  // The same bytes as the profile.
  const std::string conf = working_dir + "talvex32.conf";
  WriteBytes(conf, data, size);
  IniProfile profile(conf);
  if (auto dir = profile.Query("talvex32", "DIR")) {
    IniEscapeValue(*dir);
  }
  return 0;
}
