/*
 * Maps upper-cased names to device pointers it does not own, with one mutex held around each use
 * of the map.
 */
#include "core/virtual_device.h"

#include <strings.h>

#include <map>
#include <mutex>

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, VirtualDevice*> devices;
};
Registry& registry() {
  static Registry r;
  return r;
}
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return u;
}
}  // namespace

void RegisterVirtualDevice(const std::string& name, VirtualDevice* device) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  if (device) registry().devices[Upper(name)] = device;
  else registry().devices.erase(Upper(name));
}

// The lock ends with the return, so whoever registered the device must keep it alive while a
// caller uses the pointer.
VirtualDevice* FindVirtualDevice(std::string_view name) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  auto it = registry().devices.find(Upper(name));
  return it == registry().devices.end() ? nullptr : it->second;
}
