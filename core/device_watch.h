// Waiting for a device that went away to come back: the name to wait for
// (its /dev/serial/by-id link when one points at it) and a wait that wakes
// when something appears in the folders it lives in.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kByIdFolder = "/dev/serial/by-id";

// The link in `folder` (/dev/serial/by-id) that resolves to the same device
// as `device_path`, or "" when none does.
std::string ByIdLinkFor(const std::string& device_path, const std::string& folder);
// The name to open again when the device at `path` goes away: `path` when
// it is a link itself, else its by-id link, else `path`.
std::string ReopenNameFor(const std::string& path);

// How long a device was away, for the status line and the terminal:
// "0.4 s" under ten seconds, "12 s" under a minute, "3 min 05 s" beyond.
std::string AwayText(int64_t ms);

// An inotify watch on the folders of a device name (the link's and its
// target's, or the nearest of their parents that is there).
class DeviceWatch {
 public:
  DeviceWatch();
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;
  // Waits at most `ms` for a change where `name` lives; false when
  // `wake_fd` became readable first.
  bool Wait(const std::string& name, int wake_fd, int ms);

 private:
  int fd_;
};
