// The start-up script named on the command line is held whole, however
// long its path; the setting keeps what fits.
#include <gtest/gtest.h>

#include <string>

#include "core/profile.h"
#include "core/receive_loop.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

namespace {

TEST(StartupScriptName, ACommandLinePathIsHeldWhole) {
  testkit::TempDir dir;
  MemoryProfile profile;
  profile.values[{kProfileApp, kProfileKey}] = dir.path() + "/";
  const std::string deep = "/srv/" + std::string(120, 'd') + "/nightly.scr";
  const std::string relative = "calls/" + std::string(90, 'r') + ".scr";
  const std::pair<std::string, std::string> cases[] = {
      {deep, deep},
      {relative, dir.path() + "/" + relative},
  };
  for (const auto& [argument, want] : cases) {
    SCOPED_TRACE(argument);
    const char* argv[] = {"talvex32", argument.c_str()};
    ReadCommandLine(2, argv, profile);
    EXPECT_EQ(StartupScriptPath(), want);
    EXPECT_EQ(FieldText(setup.startup_script), argument.substr(0, 79));
  }
  // Without one, the setting names the script.
  const char* argv[] = {"talvex32"};
  ReadCommandLine(1, argv, profile);
  SetFieldText(setup.startup_script, "/s/startup.scr");
  EXPECT_EQ(StartupScriptPath(), "/s/startup.scr");
}

}  // namespace
