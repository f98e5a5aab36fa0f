// A private X server for a benchmark: Xvfb on a display number it picks
// itself, stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

class XvfbDisplay {
 public:
  // Starts Xvfb (1280x1024, 24 bits) and waits up to five seconds for it to
  // name its display; ok() is false when Xvfb is missing or did not come up.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  // ":N", the value for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};
