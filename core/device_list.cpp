#include "core/device_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

// How far up from a tty's device directory its USB device and driver are
// looked for (ttyUSB: port, interface, device; ttyS: port, controller, chip).
constexpr int kParentLevels = 4;

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The first line of a sysfs attribute, without the line end; empty when
// there is none.
std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// "ttyUSB12" with prefix "ttyUSB": 12; -1 when the rest is not a number.
long KernelNumber(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  long n = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// What sysfs tells about tty `kernel`: the driver and, for a USB device,
// its ids, names and serial number. Nothing is looked at above `sys`.
void FillFromSysfs(DeviceInfo& info, const std::string& sys) {
  const std::string sys_root = RealPath(sys);
  std::string dir = RealPath(sys + "/class/tty/" + info.kernel + "/device");
  if (sys_root.empty() || dir.empty()) return;
  bool usb_found = false;
  for (int level = 0; level < kParentLevels && dir.size() > sys_root.size() &&
                      dir.compare(0, sys_root.size(), sys_root) == 0;
       ++level, dir = Parent(dir)) {
    if (info.driver.empty()) {
      // The serial core's own port and controller devices name no chip
      // driver; the one above them does.
      std::string driver = BaseName(RealPath(dir + "/driver"));
      if (!driver.empty() && driver != "port" && driver != "ctrl") info.driver = driver;
    }
    if (!usb_found && Exists(dir + "/idVendor")) {
      usb_found = true;
      info.vendor_id = ReadAttribute(dir + "/idVendor");
      info.product_id = ReadAttribute(dir + "/idProduct");
      info.manufacturer = ReadAttribute(dir + "/manufacturer");
      info.product = ReadAttribute(dir + "/product");
      info.serial = ReadAttribute(dir + "/serial");
    }
    if (usb_found && !info.driver.empty()) break;
  }
}

// The UART type a ttyS port reports in sysfs; -1 when there is no such
// attribute.
int SysfsUartType(const std::string& sys, const std::string& kernel) {
  std::string text = ReadAttribute(sys + "/class/tty/" + kernel + "/type");
  if (text.empty()) return -1;
  char* end = nullptr;
  long type = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? -1 : static_cast<int>(type);
}

}  // namespace

int ProbeUartType(const std::string& dev_path) {
  int fd = open(dev_path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct serial_struct serial {};
  int type = ioctl(fd, TIOCGSERIAL, &serial) == 0 ? serial.type : -1;
  close(fd);
  return type;
}

std::vector<DeviceInfo> ListDevices(const DeviceRoots& roots, const UartTypeProbe& probe) {
  std::vector<DeviceInfo> devices;
  const bool system_dev = roots.dev == "/dev";

  // The stable names first; a link whose device is gone is left out.
  const std::string by_id = roots.dev + "/serial/by-id";
  for (const std::string& link : DirectoryNames(by_id)) {
    const std::string path = by_id + "/" + link;
    if (!Exists(path)) continue;
    // The tty the link names ("../../ttyUSB0"), as udev made it; the node
    // itself may be a link again.
    std::string target = LinkTarget(path);
    if (target.empty()) target = RealPath(path);
    DeviceInfo info;
    info.name = path;
    info.path = path;
    info.kernel = BaseName(target);
    info.by_id = true;
    FillFromSysfs(info, roots.sys);
    devices.push_back(info);
  }

  const std::vector<std::string> names = DirectoryNames(roots.dev);
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& name : names) {
      long n = KernelNumber(name, prefix);
      if (n >= 0) found.emplace_back(n, name);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [number, kernel] : found) {
      const std::string path = roots.dev + "/" + kernel;
      if (std::string_view(prefix) == "ttyS") {
        // A ttyS node is there for every possible port; only those with a
        // UART behind them answer.
        int type = SysfsUartType(roots.sys, kernel);
        if (type < 0 && probe) type = probe(path);
        if (type <= 0) continue;  // PORT_UNKNOWN, or nothing could tell
      }
      DeviceInfo info;
      info.name = system_dev ? kernel : path;
      info.path = path;
      info.kernel = kernel;
      FillFromSysfs(info, roots.sys);
      devices.push_back(info);
    }
  }

  DeviceInfo vmodem;
  vmodem.name = "VMODEM";
  devices.push_back(vmodem);
  return devices;
}

std::string DeviceDescription(const DeviceInfo& device) {
  if (device.name == "VMODEM" && device.path.empty()) return "built-in modem (telnet)";
  std::vector<std::string> parts;
  if (device.by_id) parts.push_back("-> " + device.kernel);
  std::string usb = device.manufacturer;
  if (!device.product.empty()) usb += (usb.empty() ? "" : " ") + device.product;
  if (!device.vendor_id.empty() || !device.product_id.empty())
    usb += (usb.empty() ? "[" : " [") + device.vendor_id + ":" + device.product_id + "]";
  if (!usb.empty()) parts.push_back(usb);
  if (!device.serial.empty()) parts.push_back("serial " + device.serial);
  if (!device.driver.empty()) parts.push_back("driver " + device.driver);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

DeviceRoots ProgramDeviceRoots() {
  DeviceRoots roots;
  if (const char* dev = std::getenv("TALVEX_DEV_ROOT"); dev && *dev) roots.dev = dev;
  if (const char* sys = std::getenv("TALVEX_SYS_ROOT"); sys && *sys) roots.sys = sys;
  return roots;
}

std::string DeviceListText(const std::vector<DeviceInfo>& devices) {
  size_t width = 0;
  for (const DeviceInfo& d : devices) width = std::max(width, d.name.size());
  std::string text;
  for (const DeviceInfo& d : devices) {
    std::string line = d.name;
    const std::string description = DeviceDescription(d);
    if (!description.empty()) line += std::string(width + 2 - d.name.size(), ' ') + description;
    text += line + "\n";
  }
  return text;
}
