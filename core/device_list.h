// The serial devices that are there: the stable names under
// /dev/serial/by-id first, then ttyUSB*, ttyACM* and the ttyS* ports that
// have a UART behind them, then the built-in modem VMODEM. Each carries
// what sysfs tells about it (USB vendor and product, their names, the
// serial number, the driver). The /dev and /sys roots are parameters, so a
// test can point them at a tree of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct DeviceRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

struct DeviceInfo {
  // What goes into the device field: the short kernel name ("ttyUSB0")
  // when the /dev root is /dev, else the whole path; "VMODEM".
  std::string name;
  std::string path;    // the whole path ("/dev/ttyUSB0"); empty for VMODEM
  std::string kernel;  // the tty it is ("ttyUSB0"); for by-id links the target's
  std::string vendor_id;     // USB idVendor, four hex digits
  std::string product_id;    // USB idProduct
  std::string manufacturer;  // USB strings
  std::string product;
  std::string serial;
  std::string driver;        // the kernel driver ("ftdi_sio", "cdc_acm", "serial8250")
  bool by_id = false;        // a /dev/serial/by-id link
};

// What a ttyS port's UART is (TIOCGSERIAL's type), or -1 when it cannot
// be told. The default opens the device without waiting for carrier.
using UartTypeProbe = std::function<int(const std::string& dev_path)>;
int ProbeUartType(const std::string& dev_path);

// The list, in the order above; by-id links in name order, the kernel
// names in number order (ttyUSB2 before ttyUSB10). A ttyS port is left out
// when its UART type (sysfs "type", else the probe) is unknown (0).
std::vector<DeviceInfo> ListDevices(const DeviceRoots& roots = {}, const UartTypeProbe& probe = ProbeUartType);

// One line of text about a device: "FTDI FT232R USB UART [0403:6001]
// serial A50285BI, driver ftdi_sio", "-> ttyUSB0, ..." for a by-id link,
// "built-in modem (telnet)" for VMODEM.
std::string DeviceDescription(const DeviceInfo& device);

// The roots the program lists: /dev and /sys, or for tests the directories
// named by TALVEX_DEV_ROOT and TALVEX_SYS_ROOT.
DeviceRoots ProgramDeviceRoots();

// The list as `talvex32 --list-devices` prints it: one device a line, its
// name, then its description.
std::string DeviceListText(const std::vector<DeviceInfo>& devices);
