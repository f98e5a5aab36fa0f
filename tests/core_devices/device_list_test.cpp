// The device list over a fixture /dev and /sys: by-id links first, then
// ttyUSB, ttyACM and the ttyS ports with a UART, in number order, then
// VMODEM; each with what sysfs tells.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/device_list.h"
#include "tests/core_devices/device_fixture.h"

namespace {

struct Want {
  std::string name;
  std::string kernel;
  std::string vendor_id, product_id, manufacturer, product, serial, driver;
  bool by_id;
};

std::vector<DeviceInfo> List(const devicetest::DeviceTree& tree, const UartTypeProbe& probe) {
  return ListDevices(DeviceRoots{tree.dev(), tree.sys()}, probe);
}

TEST(DeviceList, ListsByIdThenKernelNamesInNumberOrderWithWhatSysfsTells) {
  devicetest::DeviceTree tree;
  std::vector<std::string> probed;
  auto probe = [&](const std::string& path) {
    probed.push_back(path);
    return -1;  // nothing answers
  };
  const std::string by_id = tree.dev() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const Want want[] = {
      {by_id, "ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio", true},
      {tree.dev() + "/ttyUSB0", "ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "ftdi_sio", false},
      {tree.dev() + "/ttyUSB2", "ttyUSB2", "", "", "", "", "", "", false},
      {tree.dev() + "/ttyUSB10", "ttyUSB10", "", "", "", "", "", "", false},
      {tree.dev() + "/ttyACM0", "ttyACM0", "2e8a", "000a", "Raspberry Pi", "Pico", "E66038B7", "cdc_acm", false},
      {tree.dev() + "/ttyS0", "ttyS0", "", "", "", "", "", "serial8250", false},
      {"VMODEM", "", "", "", "", "", "", "", false},
  };
  std::vector<DeviceInfo> got = List(tree, probe);
  ASSERT_EQ(got.size(), std::size(want)) << DeviceListText(got);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].kernel, want[i].kernel);
    EXPECT_EQ(got[i].vendor_id, want[i].vendor_id);
    EXPECT_EQ(got[i].product_id, want[i].product_id);
    EXPECT_EQ(got[i].manufacturer, want[i].manufacturer);
    EXPECT_EQ(got[i].product, want[i].product);
    EXPECT_EQ(got[i].serial, want[i].serial);
    EXPECT_EQ(got[i].driver, want[i].driver);
    EXPECT_EQ(got[i].by_id, want[i].by_id);
  }
  // ttyS0 and ttyS1 have their UART type in sysfs; only ttyS2 is asked.
  EXPECT_EQ(probed, std::vector<std::string>{tree.dev() + "/ttyS2"});
}

TEST(DeviceList, TtySIsListedOnlyWithAUartBehindIt) {
  const struct {
    int probe_answer;  // what the probe says about ttyS2 (no sysfs type)
    bool listed;
  } cases[] = {{-1, false}, {0, false}, {4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe_answer);
    devicetest::DeviceTree tree;
    std::map<std::string, bool> seen;
    for (const DeviceInfo& d : List(tree, [&](const std::string&) { return c.probe_answer; })) seen[d.kernel] = true;
    EXPECT_TRUE(seen["ttyS0"]);   // type 4 in sysfs
    EXPECT_FALSE(seen["ttyS1"]);  // type 0 (PORT_UNKNOWN) in sysfs
    EXPECT_EQ(seen["ttyS2"], c.listed);
  }
}

TEST(DeviceList, ByIdLinkOfADeviceThatIsGoneIsLeftOut) {
  devicetest::DeviceTree tree;
  for (const DeviceInfo& d : List(tree, nullptr)) EXPECT_EQ(d.name.find("Gone_Adapter"), std::string::npos);
  // The device coming back brings its link with it.
  tree.File("dev/ttyUSB9", "");
  bool found = false;
  for (const DeviceInfo& d : List(tree, nullptr))
    if (d.by_id && d.kernel == "ttyUSB9") found = true;
  EXPECT_TRUE(found);
}

TEST(DeviceList, DescriptionsSayWhatSysfsTold) {
  devicetest::DeviceTree tree;
  std::vector<DeviceInfo> got = List(tree, nullptr);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(DeviceDescription(got[0]), "-> ttyUSB0, FTDI FT232R USB UART [0403:6001], serial A50285BI, driver ftdi_sio");
  EXPECT_EQ(DeviceDescription(got[4]), "Raspberry Pi Pico [2e8a:000a], serial E66038B7, driver cdc_acm");
  EXPECT_EQ(DeviceDescription(got[2]), "");
  EXPECT_EQ(DeviceDescription(got.back()), "built-in modem (telnet)");
  // The printed list: one device a line, descriptions in one column.
  const std::string text = DeviceListText(got);
  const std::string first = got[0].name + "  " + DeviceDescription(got[0]) + "\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_NE(text.find("\n" + tree.dev() + "/ttyUSB2\n"), std::string::npos);
  const size_t column = got[0].name.size() + 2;
  const std::string acm_line = got[4].name + std::string(column - got[4].name.size(), ' ') + DeviceDescription(got[4]);
  EXPECT_NE(text.find(acm_line), std::string::npos);
  const std::string last = "VMODEM" + std::string(column - 6, ' ') + "built-in modem (telnet)\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(DeviceList, TheSystemRootsGiveShortKernelNames) {
  // Whatever this machine has: kernel names go into the field as the setup
  // record keeps them ("ttyS0"), by-id links whole; VMODEM is always last.
  std::vector<DeviceInfo> got = ListDevices();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().name, "VMODEM");
  for (const DeviceInfo& d : got) {
    if (d.by_id) {
      EXPECT_EQ(d.name.rfind("/dev/serial/by-id/", 0), 0u) << d.name;
    } else if (d.name != "VMODEM") {
      EXPECT_EQ(d.path, "/dev/" + d.name);
    }
  }
}

TEST(DeviceList, UartProbeOfSomethingThatIsNoSerialPortTellsNothing) {
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(ProbeUartType(pty.slave_path()), -1);  // a pty has no serial_struct
  EXPECT_EQ(ProbeUartType("/nonexistent/ttyS9"), -1);
}

}  // namespace
