// The folder of a fresh setup's downloads and captures: under the user's
// downloads (as xdg-user-dir names them), never the working directory, and
// made only when the first download or capture needs it.
#include "core/download_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/session_outputs.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

namespace {

using testkit::TempDir;

// Sets an environment variable for a scope.
class EnvValue {
 public:
  EnvValue(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvValue() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultDownloadFolder, IsTalvex32InTheDownloadsXdgUserDirNames) {
  if (!testkit::HaveProgram("xdg-user-dir")) GTEST_SKIP() << "xdg-user-dir missing";
  TempDir home;
  std::filesystem::create_directory(home.File("cfg"));
  ASSERT_TRUE(testkit::WriteFile(home.File("cfg/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"));
  EnvValue h("HOME", home.path());
  EnvValue c("XDG_CONFIG_HOME", home.File("cfg"));
  EXPECT_EQ(DefaultDownloadFolder(), home.File("Fetched/Talvex32/"));
}

TEST(DefaultDownloadFolder, WithoutAnXdgDownloadsFolderItIsUnderHomeDownloads) {
  TempDir home;
  std::filesystem::create_directory(home.File("cfg"));  // no user-dirs.dirs
  EnvValue h("HOME", home.path());
  EnvValue c("XDG_CONFIG_HOME", home.File("cfg"));
  EXPECT_EQ(DefaultDownloadFolder(), home.File("Downloads/Talvex32/"));
}

// A fresh setup started in the home directory (as from a desktop menu)
// receives and captures into the folder, not into the home directory.
TEST(DefaultDownloadFolder, FreshSetupUsesItEvenWhenTheWorkingDirectoryIsHome) {
  TempDir home;
  std::filesystem::create_directory(home.File("cfg"));
  EnvValue h("HOME", home.path());
  EnvValue c("XDG_CONFIG_HOME", home.File("cfg"));
  const std::string saved_wd = working_dir;
  working_dir = home.path() + "/";
  SetupRecord rec{};
  StoreSetupDefaults(rec);
  EXPECT_EQ(FieldText(rec.download_directory), home.File("Downloads/Talvex32/"));
  EXPECT_EQ(FieldText(rec.capture_directory), home.File("Downloads/Talvex32/"));
  EXPECT_EQ(FieldText(rec.script_directory), working_dir);
  // Nothing is made until it is needed.
  EXPECT_FALSE(std::filesystem::exists(home.File("Downloads")));
  working_dir = saved_wd;
}

TEST(PrepareDownloadFolder, MakesOnlyTheDefaultFolder) {
  TempDir home;
  std::filesystem::create_directory(home.File("cfg"));
  EnvValue h("HOME", home.path());
  EnvValue c("XDG_CONFIG_HOME", home.File("cfg"));
  // Another missing directory is the user's to make: left alone.
  EXPECT_FALSE(PrepareDownloadFolder(home.File("elsewhere/")));
  EXPECT_FALSE(std::filesystem::exists(home.File("elsewhere")));
  EXPECT_TRUE(PrepareDownloadFolder(home.File("Downloads/Talvex32/")));
  EXPECT_TRUE(std::filesystem::is_directory(home.File("Downloads/Talvex32")));
  EXPECT_TRUE(PrepareDownloadFolder(home.File("Downloads/Talvex32")));  // there already
}

TEST(PrepareDownloadFolder, TheFirstCaptureMakesIt) {
  TempDir home;
  std::filesystem::create_directory(home.File("cfg"));
  EnvValue h("HOME", home.path());
  EnvValue c("XDG_CONFIG_HOME", home.File("cfg"));
  ASSERT_TRUE(CaptureOpen(DefaultDownloadFolder() + "first.cap", false));
  EXPECT_TRUE(CaptureClose());
  EXPECT_TRUE(std::filesystem::exists(home.File("Downloads/Talvex32/first.cap")));
}

}  // namespace
