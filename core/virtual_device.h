// Devices served inside the program. A name in the setup record's device
// field may stand for an engine of the program (the virtual modem) instead
// of a tty: opening it gives the slave end of a pty whose master the engine
// drives, so everything that runs over the port works unchanged. A pty has
// no modem lines, so carrier and DTR go to the engine directly.
#pragma once

#include <string>
#include <string_view>

class VirtualDevice {
 public:
  virtual ~VirtualDevice() = default;
  // Starts the engine; the path of the tty to open, or "" with a reason.
  virtual std::string Open(std::string* error) = 0;
  virtual void Close() = 0;
  virtual bool Carrier() = 0;
  virtual void SetDtr(bool on) = 0;
};

// Registers `device` under `name` (compared without regard to case); not
// owned; nullptr removes the name.
void RegisterVirtualDevice(const std::string& name, VirtualDevice* device);
VirtualDevice* FindVirtualDevice(std::string_view name);
