/*
 * Implements file access twice behind one interface: on POSIX descriptors, and on a map of shared
 * byte buffers. The open methods of a store hand out file objects that each have a position of
 * their own. A memory file refers back to its store and takes the store's mutex to reach the
 * bytes, so the store must outlive it. CreateUnderFreeName uses the interface alone and therefore
 * works with either store.
 */
#include "transfer/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Owns the descriptor and closes it once, in Close or in the destructor. A failed write is
// remembered so that Close can still report it.
class DiskFile : public TransferFile {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override { Close(); }

  int64_t Read(uint8_t* buf, int64_t n) override {
    int64_t total = 0;
    // A single read may deliver less than asked, so the loop goes on until n bytes or the end of
    // the file. An error after some bytes returns those bytes; -1 means that nothing was read
    // before it.
    while (total < n) {
      ssize_t r = ::read(fd_, buf + total, static_cast<size_t>(n - total));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return total > 0 ? total : -1;
      if (r == 0) break;
      total += r;
    }
    return total;
  }
  int64_t Write(const uint8_t* buf, int64_t n) override {
    int64_t total = 0;
    while (total < n) {
      ssize_t w = ::write(fd_, buf + total, static_cast<size_t>(n - total));
      if (w < 0 && errno == EINTR) continue;
      // A result of 0 must end the loop as well, or it could spin without progress.
      if (w <= 0) break;
      total += w;
    }
    // Never reset: one short write makes Close return false even if later writes succeed.
    if (total < n) failed_ = true;
    return total;
  }
  bool Seek(int64_t offset) override { return lseek(fd_, offset, SEEK_SET) == offset; }
  int64_t Size() override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? st.st_size : -1;
  }
  bool Close() override {
    // Reached when the destructor runs after an explicit Close; no descriptor is touched again.
    if (fd_ < 0) return !failed_;
    bool ok = ::close(fd_) == 0 && !failed_;
    // Cleared even if close failed, because the system may give the same number to another file,
    // which a second close would then hit.
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
  bool failed_ = false;
};

class DiskStore : public FileStore {
 public:
  std::unique_ptr<TransferFile> OpenRead(const std::string& path) override {
    return Open(path, O_RDONLY);
  }
  std::unique_ptr<TransferFile> OpenWrite(const std::string& path) override {
    return Open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
  }
  std::unique_ptr<TransferFile> OpenAppend(const std::string& path) override {
    auto f = Open(path, O_RDWR | O_CREAT | O_NOFOLLOW);
    // The end is sought once and O_APPEND is not used, so a later Seek can move back and
    // overwrite.
    if (f && !f->Seek(f->Size())) return nullptr;
    return f;
  }
  std::unique_ptr<TransferFile> CreateNew(const std::string& path) override {
    // O_EXCL makes the test for an existing name and the creation one atomic step, so two creators
    // cannot both get the same file.
    return Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  }
  bool Exists(const std::string& path) override {
    struct stat st;
    // lstat sees a dangling link too, just as O_EXCL refuses one. With stat, CreateUnderFreeName
    // would take such a name for free and give up instead of trying the next.
    return !path.empty() && lstat(path.c_str(), &st) == 0;
  }
  int64_t FileSize(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
  }
  int64_t OwnFileSize(const std::string& path) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
  }
  int64_t ModifiedTime(const std::string& path) override {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
  }
  bool SetModifiedTime(const std::string& path, int64_t seconds) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    // An existing file named `to` is replaced without notice, as POSIX rename does.
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  int64_t FreeSpace(const std::string& dir) override {
    struct statvfs vfs;
    if (statvfs(dir.empty() ? "." : dir.c_str(), &vfs) != 0) return -1;
    // f_bavail counts units of f_frsize, so 1000 free blocks of 4096 bytes give 4096000. Both are
    // widened first to keep the product in 64 bits.
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }

 private:
  // Shared by the four open methods. O_CLOEXEC keeps the descriptor out of programs started later,
  // and O_NOCTTY stops a terminal's name from giving the process a controlling terminal before the
  // type check rejects it.
  static std::unique_ptr<TransferFile> Open(const std::string& path, int flags) {
    if (path.empty()) return nullptr;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return nullptr;
    struct stat st;
    // Only regular files: a name must not open a device or a directory.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<DiskFile>(fd);
  }
};

}  // namespace

FileStore& DiskFiles() {
  static DiskStore store;
  return store;
}

std::unique_ptr<TransferFile> CreateUnderFreeName(FileStore& files, const std::string& path, std::string* created) {
  created->clear();
  if (path.empty()) return nullptr;
  // Creation is tried first and Exists only explains a failure, so there is no gap between a check
  // and the creation. With "a.txt" and "a.txt.1" taken, the third try makes "a.txt.2". On failure
  // `*created` stays empty.
  for (int n = 0; n <= 999; ++n) {
    std::string candidate = n == 0 ? path : path + "." + std::to_string(n);
    if (auto file = files.CreateNew(candidate)) {
      *created = candidate;
      return file;
    }
    // A name that is free yet cannot be created: no other name will do.
    if (!files.Exists(candidate)) return nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

class MemoryFile : public TransferFile {
 public:
  // The shared entry keeps the bytes alive when the name is removed, renamed or replaced in the
  // store, so an open file goes on working, much as an unlinked file does on disk.
  MemoryFile(MemoryFileStore& store, std::shared_ptr<MemoryFileStore::Entry> entry, bool writable)
      : store_(store), entry_(std::move(entry)), writable_(writable) {}

  int64_t Read(uint8_t* buf, int64_t n) override {
    std::lock_guard<std::mutex> lock(store_.mutex_);
    const std::string& b = entry_->bytes;
    // Seek accepts offsets past the end; this test turns them into end of file and keeps the
    // subtraction below from going negative.
    if (pos_ >= static_cast<int64_t>(b.size())) return 0;
    int64_t k = std::min<int64_t>(n, static_cast<int64_t>(b.size()) - pos_);
    std::memcpy(buf, b.data() + pos_, static_cast<size_t>(k));
    pos_ += k;
    return k;
  }
  int64_t Write(const uint8_t* buf, int64_t n) override {
    if (!writable_) return 0;
    std::lock_guard<std::mutex> lock(store_.mutex_);
    int64_t k = n;
    if (store_.capacity_ >= 0) {
      int64_t room = store_.capacity_ - store_.UsedLocked();
      // Only bytes beyond the present end use up capacity. With 100 allowed and 90 used, all by
      // this file, writing 20 at its end gives room 10 and growth 20, so k is 20 - (20 - 10) = 10:
      // a short write, as on a full disk.
      int64_t growth = pos_ + n - static_cast<int64_t>(entry_->bytes.size());
      if (growth > room) k = std::max<int64_t>(0, n - (growth - std::max<int64_t>(room, 0)));
    }
    std::string& b = entry_->bytes;
    // After a Seek past the end, resize fills the gap with zero bytes.
    if (static_cast<int64_t>(b.size()) < pos_ + k) b.resize(static_cast<size_t>(pos_ + k));
    std::memcpy(b.data() + pos_, buf, static_cast<size_t>(k));
    pos_ += k;
    return k;
  }
  bool Seek(int64_t offset) override {
    if (offset < 0) return false;
    pos_ = offset;
    return true;
  }
  int64_t Size() override {
    std::lock_guard<std::mutex> lock(store_.mutex_);
    return static_cast<int64_t>(entry_->bytes.size());
  }
  bool Close() override { return true; }

 private:
  MemoryFileStore& store_;
  std::shared_ptr<MemoryFileStore::Entry> entry_;
  bool writable_;
  int64_t pos_ = 0;
};

// The caller must hold mutex_; it is not recursive, so locking here would deadlock. Entries no
// longer in the map are not counted, even while a file still has them open.
int64_t MemoryFileStore::UsedLocked() const {
  int64_t used = 0;
  for (const auto& [name, e] : files_) used += static_cast<int64_t>(e->bytes.size());
  return used;
}

std::unique_ptr<TransferFile> MemoryFileStore::OpenRead(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(denied_.begin(), denied_.end(), path) != denied_.end()) return nullptr;
  auto it = files_.find(path);
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(*this, it->second, false);
}

std::unique_ptr<TransferFile> MemoryFileStore::OpenWrite(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path.empty() || std::find(denied_.begin(), denied_.end(), path) != denied_.end()) return nullptr;
  auto entry = std::make_shared<Entry>();
  // A fresh entry replaces the old one instead of clearing it, so files opened earlier keep the
  // old bytes. The modification time starts again at 0.
  files_[path] = entry;
  return std::make_unique<MemoryFile>(*this, entry, true);
}

std::unique_ptr<TransferFile> MemoryFileStore::OpenAppend(const std::string& path) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path.empty() || std::find(denied_.begin(), denied_.end(), path) != denied_.end()) return nullptr;
    auto& slot = files_[path];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
  }
  // The lock has to be released by now, because Size takes the same mutex.
  auto f = std::make_unique<MemoryFile>(*this, entry, true);
  f->Seek(f->Size());
  return f;
}

std::unique_ptr<TransferFile> MemoryFileStore::CreateNew(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A denied path that is not in the map makes CreateUnderFreeName give up at once, since Exists
  // reports the name as free.
  if (path.empty() || files_.count(path) || std::find(denied_.begin(), denied_.end(), path) != denied_.end())
    return nullptr;
  auto entry = std::make_shared<Entry>();
  files_[path] = entry;
  return std::make_unique<MemoryFile>(*this, entry, true);
}

bool MemoryFileStore::Exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.count(path) > 0;
}

int64_t MemoryFileStore::FileSize(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? -1 : static_cast<int64_t>(it->second->bytes.size());
}

// The map knows no symbolic links, so both sizes are the same.
int64_t MemoryFileStore::OwnFileSize(const std::string& path) { return FileSize(path); }

int64_t MemoryFileStore::ModifiedTime(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? -1 : it->second->mtime;
}

bool MemoryFileStore::SetModifiedTime(const std::string& path, int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  it->second->mtime = seconds;
  return true;
}

bool MemoryFileStore::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(from);
  if (it == files_.end()) return false;
  // Held in a copy because erase destroys the map's own pointer. Erasing before inserting also
  // lets a file be renamed to its own name; another file at `to` is replaced.
  auto entry = it->second;
  files_.erase(it);
  files_[to] = entry;
  return true;
}

bool MemoryFileStore::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.erase(path) > 0;
}

int64_t MemoryFileStore::FreeSpace(const std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An explicitly set value wins, even over a smaller capacity. Without either, 2^40 bytes are
  // reported, so that size checks pass.
  if (free_space_) return *free_space_;
  if (capacity_ < 0) return int64_t{1} << 40;
  return std::max<int64_t>(0, capacity_ - UsedLocked());
}

// Ignores the capacity and the denied paths, so a test can seed a file that engines then fail to
// open or extend.
void MemoryFileStore::Put(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = std::make_shared<Entry>();
  entry->bytes = bytes;
  files_[path] = entry;
}

bool MemoryFileStore::Has(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.count(path) > 0;
}

// A missing file and an empty one both give an empty string; Has tells them apart.
std::string MemoryFileStore::Get(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second->bytes;
}

// Names come out sorted, since the map is ordered by key.
std::vector<std::string> MemoryFileStore::Names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, e] : files_) names.push_back(name);
  return names;
}

void MemoryFileStore::set_capacity(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = bytes;
}

void MemoryFileStore::set_free_space(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_space_ = bytes;
}

// Matches the exact path and affects later opens only: files already open, and calls such as
// Exists or Remove, go on working.
void MemoryFileStore::DenyOpen(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  denied_.push_back(path);
}
