/*
 * Builds the directory tree and profile first, then fills the global setup record and saves it;
 * the globals already point at the new home when SaveSetup returns its result.
 */
#include "tools/program_home.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/setup_file.h"
#include "core/setup_record.h"

bool PrepareProgramHome(const std::string& dir, const std::string& device) {
  const std::string config = dir + "/config";
  std::filesystem::create_directories(config + "/talvex32");
  std::ofstream profile(config + "/talvex32/talvex32.conf");
  profile << "[talvex32]\nDIR=" << dir << "/\n";
  if (!profile) return false;
  profile.close();

  working_dir = dir + "/";
  setup_path = working_dir + "setup.dat";
  // Zeroed before the defaults go in, so a byte they do not set holds no earlier setting.
  std::memset(&setup, 0, sizeof setup);
  StoreSetupDefaults(setup);
  SetFieldText(setup.version, kSetupVersion);
  SetFieldText(setup.device, device);
  // Received files and captures stay in this home.
  SetFieldText(setup.download_directory, working_dir);
  SetFieldText(setup.capture_directory, working_dir);
  setup.baud = 9600;  // a pty passes the bytes at any speed
  return SaveSetup();
}
