// A /dev and /sys tree as a machine with serial adapters has it, in a
// temporary directory: an FTDI adapter as ttyUSB0 with its by-id link (and
// a by-id link left behind by one unplugged), two more ttyUSB nodes without
// sysfs entries, a Pico as ttyACM0, a 16550A as ttyS0, a ttyS1 with no UART
// behind it and a ttyS2 that sysfs says nothing about.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/testkit/pty_pair.h"

namespace devicetest {

class DeviceTree {
 public:
  DeviceTree() {
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    Dir("dev/serial/by-id");
    for (const char* node : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyUSBx", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty",
                             "ttyS"})
      File("dev/" + std::string(node), "");
    Link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Link("../../ttyUSB9", "dev/serial/by-id/usb-Gone_Adapter_0001-if00-port0");

    for (const char* d : {"sys/bus/usb-serial/drivers/ftdi_sio", "sys/bus/usb/drivers/cdc_acm",
                          "sys/bus/serial-base/drivers/port", "sys/bus/platform/drivers/serial8250"})
      Dir(d);
    // FTDI: device 1-2, interface 1-2:1.0, the usb-serial port ttyUSB0.
    Attributes(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    Dir(usb + "/1-2/1-2:1.0/ttyUSB0");
    Link(path_ + "/sys/bus/usb-serial/drivers/ftdi_sio", usb + "/1-2/1-2:1.0/ttyUSB0/driver");
    Dir("sys/class/tty/ttyUSB0");
    Link("../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "sys/class/tty/ttyUSB0/device");
    // Pico: the ACM interface is the tty's device.
    Attributes(usb + "/1-3", "2e8a", "000a", "Raspberry Pi", "Pico", "E66038B7");
    Dir(usb + "/1-3/1-3:1.0");
    Link(path_ + "/sys/bus/usb/drivers/cdc_acm", usb + "/1-3/1-3:1.0/driver");
    Dir("sys/class/tty/ttyACM0");
    Link("../../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "sys/class/tty/ttyACM0/device");
    // ttyS0: the serial core's port device under the 8250 platform device.
    const std::string uart = "sys/devices/platform/serial8250";
    Dir(uart + "/serial8250:0/serial8250:0.0");
    Link(path_ + "/sys/bus/platform/drivers/serial8250", uart + "/driver");
    Link(path_ + "/sys/bus/serial-base/drivers/port", uart + "/serial8250:0/serial8250:0.0/driver");
    for (const char* tty : {"ttyS0", "ttyS1"}) {
      Dir("sys/class/tty/" + std::string(tty));
      Link("../../../devices/platform/serial8250/serial8250:0/serial8250:0.0",
           "sys/class/tty/" + std::string(tty) + "/device");
    }
    File("sys/class/tty/ttyS0/type", "4\n");  // PORT_16550A
    File("sys/class/tty/ttyS1/type", "0\n");  // PORT_UNKNOWN
  }

  std::string dev() const { return path_ + "/dev"; }
  std::string sys() const { return path_ + "/sys"; }
  std::string root() const { return path_; }

  void Dir(const std::string& rel) { std::filesystem::create_directories(path_ + "/" + rel); }
  void File(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path_ + "/" + rel).parent_path());
    std::ofstream(path_ + "/" + rel) << text;
  }
  void Link(const std::string& target, const std::string& rel) {
    std::filesystem::create_symlink(target, path_ + "/" + rel);
  }

 private:
  void Attributes(const std::string& dir, const char* vendor, const char* product_id, const char* manufacturer,
                  const char* product, const char* serial) {
    File(dir + "/idVendor", std::string(vendor) + "\n");
    File(dir + "/idProduct", std::string(product_id) + "\n");
    File(dir + "/manufacturer", std::string(manufacturer) + "\n");
    File(dir + "/product", std::string(product) + "\n");
    File(dir + "/serial", std::string(serial) + "\n");
  }

  testkit::TempDir temp_;
  std::string path_ = temp_.path();
};

}  // namespace devicetest
