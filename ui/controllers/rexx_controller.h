// The REXX script host's part of the window: the services the script's
// requests reach (transfers with the Transfer Statistics dialog, screen
// reads on the terminal grid, Cancel Capture), installed for the launch
// thread; at the end of the window a running REXX script is stopped.
#pragma once

#include <memory>

#include "ui/controllers/feature_controller.h"

class MainWindow;
class ProgramRexxServices;

class RexxController : public FeatureController {
 public:
  explicit RexxController(MainWindow& window);
  ~RexxController() override;
  void Destroy() override;

 private:
  std::unique_ptr<ProgramRexxServices> services_;
};
