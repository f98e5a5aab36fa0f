// A key host that only passes on the bytes a key writes to the port; every
// other effect (commands, echo, macros, the frame) is dropped.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "terminal/keys.h"

class KeyWriter : public KeyHost {
 public:
  explicit KeyWriter(std::function<void(std::string_view)> out) : out_(std::move(out)) {}
  void Write(const uint8_t* b, size_t n) override { out_(std::string_view(reinterpret_cast<const char*>(b), n)); }
  void SendString(std::string_view) override {}
  void Break() override {}
  void Echo(const uint8_t*, size_t) override {}
  bool MenuItemEnabled(int) override { return true; }
  void Command(int) override {}
  int HandToScrollBar(const KeyMessage&, bool) override { return 0; }
  void PostToMainFrame(uint16_t) override {}

 private:
  std::function<void(std::string_view)> out_;
};
