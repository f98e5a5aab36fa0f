// FileStore: how transfer engines reach files. The disk store works on real
// files; the memory store keeps files in a map so engine tests need no disk
// and can inject write failures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One open file. Reads and writes move the position; a write returns the
// number of bytes written (less than asked means the disk is full or the
// file failed).
class TransferFile {
 public:
  virtual ~TransferFile() = default;
  // Bytes read (0 at the end of the file), -1 on error.
  virtual int64_t Read(uint8_t* buf, int64_t n) = 0;
  virtual int64_t Write(const uint8_t* buf, int64_t n) = 0;
  // Moves the position to an absolute offset (the append store starts at
  // the end). False on failure.
  virtual bool Seek(int64_t offset) = 0;
  virtual int64_t Size() = 0;
  // Flushes and closes; false if anything written could not be kept.
  virtual bool Close() = 0;
};

class FileStore {
 public:
  virtual ~FileStore() = default;
  // nullptr when the file cannot be opened.
  virtual std::unique_ptr<TransferFile> OpenRead(const std::string& path) = 0;
  // Creates the file or truncates an existing one (a symbolic link of that
  // name is never followed: the open fails).
  virtual std::unique_ptr<TransferFile> OpenWrite(const std::string& path) = 0;
  // Opens for writing at the end, creating the file when missing (never
  // through a symbolic link).
  virtual std::unique_ptr<TransferFile> OpenAppend(const std::string& path) = 0;
  // Creates a file that is not there yet; nullptr when anything has the
  // name (a symbolic link too, even a dangling one) or it cannot be made.
  virtual std::unique_ptr<TransferFile> CreateNew(const std::string& path) = 0;
  // True when anything (file, directory, symbolic link) has the name.
  virtual bool Exists(const std::string& path) = 0;
  // Size of a regular file, -1 when there is none.
  virtual int64_t FileSize(const std::string& path) = 0;
  // Size of a regular file under this very name (not reached through a
  // symbolic link), -1 otherwise: what a received file may continue.
  virtual int64_t OwnFileSize(const std::string& path) = 0;
  // Modification time in seconds since the epoch, -1 when unknown.
  virtual int64_t ModifiedTime(const std::string& path) = 0;
  virtual bool SetModifiedTime(const std::string& path, int64_t seconds) = 0;
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  virtual bool Remove(const std::string& path) = 0;
  // Bytes free for an unprivileged user on the file system holding `dir`,
  // -1 when unknown.
  virtual int64_t FreeSpace(const std::string& dir) = 0;
};

// Real files (POSIX calls; statvfs for the free space).
FileStore& DiskFiles();

// Creates a received file without touching an existing one: at `path`, or
// when that name is taken at the first free "path.1", "path.2", ...
// (at most "path.999"). `*created` is the path used; nullptr when no file
// could be created.
std::unique_ptr<TransferFile> CreateUnderFreeName(FileStore& files, const std::string& path, std::string* created);

// Files kept in memory. Thread-safe; the test side inspects and seeds files
// by name while or after an engine runs.
class MemoryFileStore : public FileStore {
 public:
  std::unique_ptr<TransferFile> OpenRead(const std::string& path) override;
  std::unique_ptr<TransferFile> OpenWrite(const std::string& path) override;
  std::unique_ptr<TransferFile> OpenAppend(const std::string& path) override;
  std::unique_ptr<TransferFile> CreateNew(const std::string& path) override;
  bool Exists(const std::string& path) override;
  int64_t FileSize(const std::string& path) override;
  int64_t OwnFileSize(const std::string& path) override;
  int64_t ModifiedTime(const std::string& path) override;
  bool SetModifiedTime(const std::string& path, int64_t seconds) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  int64_t FreeSpace(const std::string& dir) override;

  void Put(const std::string& path, const std::string& bytes);
  bool Has(const std::string& path) const;
  std::string Get(const std::string& path) const;
  std::vector<std::string> Names() const;
  // Writes beyond this many bytes in total fail (a full disk); -1 no limit.
  void set_capacity(int64_t bytes);
  // What FreeSpace reports from now on (-1: unknown), whatever the
  // capacity leaves.
  void set_free_space(int64_t bytes);
  // Paths for which every open fails.
  void DenyOpen(const std::string& path);

  struct Entry {
    std::string bytes;
    int64_t mtime = 0;
  };

 private:
  friend class MemoryFile;
  int64_t UsedLocked() const;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> files_;
  std::vector<std::string> denied_;
  int64_t capacity_ = -1;
  std::optional<int64_t> free_space_;
};
