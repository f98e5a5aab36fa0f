// The user profile: one small store of application/key strings that outlives
// the program. The real one is an INI file in the user's configuration
// folder, in the format QSettings reads and writes, kept without Qt so that
// start-up can read it before any window exists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

class Profile {
 public:
  virtual ~Profile() = default;
  // The value of `key` in section `app`, or nothing when it is not stored.
  virtual std::optional<std::string> Query(const std::string& app, const std::string& key) = 0;
  // Stores the value; false when it could not be stored.
  virtual bool Write(const std::string& app, const std::string& key, const std::string& value) = 0;
};

// $XDG_CONFIG_HOME/talvex32/talvex32.conf, or $HOME/.config/talvex32/talvex32.conf
// when XDG_CONFIG_HOME is unset or not absolute. Empty when neither is usable.
std::string DefaultProfilePath();
// $XDG_DATA_HOME/talvex32, or $HOME/.local/share/talvex32 when XDG_DATA_HOME
// is unset or not absolute (no trailing "/"): the working directory when the
// profile names none. Empty when neither is usable.
std::string DefaultDataDirectory();

// The profile kept in an INI file. Writing rewrites the file with the one
// value changed and every other line (other keys, other sections, comments)
// kept as it was, creating the folder and the file when needed.
class IniProfile : public Profile {
 public:
  explicit IniProfile(std::string path = DefaultProfilePath()) : path_(std::move(path)) {}
  std::optional<std::string> Query(const std::string& app, const std::string& key) override;
  bool Write(const std::string& app, const std::string& key, const std::string& value) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A profile in memory, for tests.
class MemoryProfile : public Profile {
 public:
  std::optional<std::string> Query(const std::string& app, const std::string& key) override;
  bool Write(const std::string& app, const std::string& key, const std::string& value) override;
  // When set, every Write fails.
  bool read_only = false;
  std::map<std::pair<std::string, std::string>, std::string> values;
};

// The escaping QSettings uses for a value in an INI file, and its reverse.
std::string IniEscapeValue(const std::string& value);
std::string IniUnescapeValue(const std::string& text);
