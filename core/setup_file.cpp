#include "core/setup_file.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <optional>
#include <vector>

#include "core/download_folder.h"
#include "core/session_options.h"

std::string working_dir;
std::string setup_path;
std::string phone_path;
std::string command_line_script;
std::atomic<bool> setup_changed{false};
std::atomic<bool> setup_fresh{false};
std::atomic<bool> setup_defaulted{false};

namespace {

// Reads up to n bytes at `offset`; returns the count read (short at the end
// of the file), or -1 on an error.
long ReadAt(int fd, void* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

bool WriteAt(int fd, const void* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pwrite(fd, static_cast<const char*>(buf) + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Writes `n` bytes at `offset` of the setup file, creating the file when it
// does not exist yet.
bool WriteSetupBytes(const void* bytes, size_t n, off_t offset) {
  if (setup_path.empty()) return false;
  int fd = open(setup_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAt(fd, bytes, n, offset);
  if (close(fd) != 0) ok = false;
  return ok;
}

bool ValidSlot(int slot) { return slot >= kSlotMain && slot <= kSlotScript; }

std::string EnsureTrailingSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// The extension of the last path component, with its dot ("" when none).
std::string Extension(const std::string& arg) {
  size_t slash = arg.find_last_of('/');
  size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = arg.find_last_of('.');
  if (dot == std::string::npos || dot < name_start) return std::string();
  return arg.substr(dot);
}

bool ExtensionIs(const std::string& ext, const char* want) { return strcasecmp(ext.c_str(), want) == 0; }

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string("/");
    buf.resize(buf.size() * 2);
  }
}

// The working directory of a first run: the user's data folder for the
// program (made when missing), so a start from the desktop menu keeps its
// files out of $HOME; the current directory when that folder cannot be made.
std::string FirstWorkingDirectory() {
  const std::string data = DefaultDataDirectory();
  if (!data.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (!ec && std::filesystem::is_directory(data, ec)) return data;
  }
  return CurrentDirectory();
}

// The fields that came after "1.07", at their defaults.
void SetFieldsAfter107(SetupRecord& rec) {
  rec.kermit_eol = 13;
  rec.kermit_quote = 35;
  rec.kermit_pad_char = 0;
  rec.kermit_pad_count = 0;
  rec.fifo = 1;
  rec.kermit_8bit = 0;
}

// The fields that came after "1.08" (and a few whose meaning changed then),
// at their defaults. The font index is left alone when asked, since a "1.07"
// upgrade sets it first.
void SetFieldsAfter108(SetupRecord& rec, bool set_font) {
  rec.waitfor_length = 10;
  rec.open_retries = 0;
  rec.retry_seconds = 60;
  rec.status_line = 1;
  rec.first_warning = 30;
  rec.second_warning = 60;
  rec.indfile_binary = 1;
  rec.indfile_ascii = 0;
  rec.baud = 1200;
  rec.indfile_crlf = 0;
  rec.foreground = 7;
  rec.background = 0;
  if (set_font) rec.font = -1;
  SetFieldText(rec.startup_script, "startup.scr");
  rec.exit_on_hangup = 0;
}

// Received files and captures of a fresh setup: a folder of their own
// (created when first needed), the working directory only without a home.
std::string FreshDownloadFolder() {
  std::string folder = DefaultDownloadFolder();
  return folder.empty() ? working_dir : folder;
}

}  // namespace

void StoreSetupDefaults(SetupRecord& rec) {
  SetFieldText(rec.device, "COM1");
  rec.flow_control = 0;
  rec.dtr_hangup = 0;
  rec.stop_bits = 1;
  rec.data_bits = 8;
  rec.parity = 'N';
  SetFieldText(rec.init_string, "AT&D2&C1V1X4Q0E1S7=60M1");
  rec.dial_timeout = 60000;
  rec.redial_delay = 3000;
  SetFieldText(rec.hangup_string, "+++~~~~ATH^M");
  rec.auto_zmodem = 1;
  rec.zmodem_recovery = 1;
  rec.zmodem_crc = 1;
  SetFieldText(rec.download_directory, FreshDownloadFolder());
  // The main window stays in sight while dialing and during transfers.
  rec.hide_dial = 0;
  rec.hide_transfer = 0;
  rec.auto_vertical = 1;
  rec.auto_horizontal = 0;
  rec.save_dial = 1;
  rec.save_transfer = 1;
  rec.sound = 1;
  rec.monitor_dcd = 1;
  rec.page_length = 25;
  rec.terminal = 174;
  rec.backspace_bs = 0;
  rec.keypad_application = 1;
  rec.default_attribute = 7;  // foreground 7 on background 0, set with the later fields below
  rec.show_script_dialog = 1;
  rec.echo = 0;
  rec.import_delay = 1000;
  rec.call_logging = 0;
  SetFieldText(rec.prefix1, "ATDT");
  SetFieldText(rec.prefix2, "ATDT");
  SetFieldText(rec.prefix3, "ATDT");
  SetFieldText(rec.suffix1, "^M");
  SetFieldText(rec.suffix2, "^M");
  SetFieldText(rec.suffix3, "^M");
  rec.crlf_translate = 0;
  rec.line_wrap = 0;
  rec.origin_relative = 0;
  rec.insert_mode = 0;
  rec.cursor_visible = 1;
  rec.last_column = 79;
  rec.ignore_ansi_color = 0;
  rec.arrow_keys_ansi = 1;  // the arrows reach the host
  rec.strip_ansi = 1;
  // macro1..macro10 have no default: they keep what they hold.
  SetFieldText(rec.phone_directory, "talvex.fon");
  SetFieldText(rec.script_directory, working_dir);
  SetFieldText(rec.capture_directory, FreshDownloadFolder());
  rec.font = -1;
  rec.directory_sort = 0;
  rec.show_dial_message = 0;
  rec.chat = 0;
  rec.auto_cisb = 1;
  rec.cisb_recovery = 1;
  rec.dial_at_startup = 0;
  SetFieldText(rec.version, kSetupVersion);
  // cell_width, cell_height and the reserved word have no default.
  SetFieldsAfter107(rec);
  SetFieldsAfter108(rec, /*set_font=*/false);  // font is set above
  // A new setup starts at today's usual line speed (an upgraded file gets
  // SetFieldsAfter108's rate for the field it lacked).
  rec.baud = 115200;
}

bool ApplySetupImage(const unsigned char* image, size_t image_size) {
  size_t n = image_size < sizeof(SetupRecord) ? image_size : sizeof(SetupRecord);
  if (image && n > 0) std::memcpy(&setup, image, n);
  const bool whole = image_size >= sizeof(SetupRecord);

  const std::string_view version = FieldText(setup.version);
  if (version == "1.07" && whole) {
    setup.font = -1;
    SetFieldText(setup.version, kSetupVersion);
    SetFieldsAfter107(setup);
    SetFieldsAfter108(setup, /*set_font=*/false);
  } else if (version == "1.08") {
    SetFieldText(setup.version, kSetupVersion);
    SetFieldsAfter108(setup, /*set_font=*/true);
  } else if (version == "1.09") {
    setup.baud = 1200;
    SetFieldText(setup.version, kSetupVersion);
    SetFieldText(setup.startup_script, "startup.scr");
    setup.exit_on_hangup = 0;
  } else if (version == "1.10") {
    SetFieldText(setup.version, kSetupVersion);
    setup.exit_on_hangup = 0;
  } else if (version == kSetupVersion) {
    return false;
  } else {
    StoreSetupDefaults(setup);
    setup_defaulted = true;
  }
  return true;
}

int LoadSetup() {
  unsigned char image[sizeof(SetupRecord)];
  size_t got = 0;
  bool opened = false;
  int fd = open(setup_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    long n = ReadAt(fd, image, sizeof image, 0);
    close(fd);
    opened = true;
    got = n > 0 ? static_cast<size_t>(n) : 0;
  }
  // A file that cannot be opened leaves the record as it is; its version
  // alone decides then.
  if (!ApplySetupImage(opened ? image : nullptr, got)) return 1;

  SaveSetup();
  const Swp empty{};
  for (int slot = kSlotMain; slot <= kSlotScript; ++slot) SavePosition(slot, empty);
  setup_fresh = true;
  return 1;
}

int SaveSetup() {
  // Values the command line set for this run stay out of the file.
  const SetupRecord rec = RecordToSave(setup);
  if (!WriteSetupBytes(&rec, sizeof rec, 0)) return 0;
  setup_changed = false;
  return 1;
}

int LoadPosition(int slot, Swp& swp) {
  swp.cy = 0;
  if (!ValidSlot(slot)) return 0;
  int fd = open(setup_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  Swp read_back;
  long n = ReadAt(fd, &read_back, sizeof read_back, PositionOffset(slot));
  close(fd);
  if (n != static_cast<long>(sizeof read_back)) return 0;
  swp = read_back;
  return swp.cy != 0 ? 1 : 0;
}

int SavePosition(int slot, const Swp& swp) {
  if (!ValidSlot(slot)) return 0;
  return WriteSetupBytes(&swp, sizeof swp, PositionOffset(slot)) ? 1 : 0;
}

int SaveMainPosition(const Swp& current) {
  if (current.fl & SWP_RESTORE) return SavePosition(kSlotMain, current);
  // Maximized or minimized: keep the last restored size and place, with the
  // current state, so the window comes back at that size when restored.
  Swp stored{};
  if (LoadPosition(kSlotMain, stored)) {
    stored.fl = current.fl;
    return SavePosition(kSlotMain, stored);
  }
  return SavePosition(kSlotMain, current);
}

int ReadCommandLine(int argc, const char* const* argv, Profile& profile) {
  if (std::optional<std::string> dir = profile.Query(kProfileApp, kProfileKey)) {
    working_dir = dir->substr(0, 259);  // what the profile buffer holds
  } else {
    working_dir = FirstWorkingDirectory();
    profile.Write(kProfileApp, kProfileKey, working_dir);
  }
  working_dir = EnsureTrailingSlash(working_dir);

  setup_path = working_dir;
  SetFieldText(setup.script_directory, working_dir);
  SetFieldText(setup.capture_directory, working_dir);

  bool setup_named = false;
  const char* script = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string arg = argv[i];
    const std::string ext = Extension(arg);
    if (ExtensionIs(ext, ".dat")) {
      setup_path = (!arg.empty() && arg[0] == '/') ? arg : working_dir + arg;
      LoadSetup();
      setup_named = true;
    } else if (ExtensionIs(ext, ".cmd") || ExtensionIs(ext, ".scr") || ExtensionIs(ext, ".exe")) {
      script = argv[i];
    }
  }
  if (!setup_named) {
    setup_path = working_dir + "setup.dat";
    LoadSetup();
  }
  if (script) SetFieldText(setup.startup_script, script);
  command_line_script = script ? script : "";
  phone_path = working_dir + std::string(FieldText(setup.phone_directory));
  return 1;
}

// ---------------------------------------------------------------------------
// Exit question

bool SaveQuestionDue(bool changed, bool stored_valid, const Swp& stored, const Swp& current,
                     ExitQuestion* question) {
  const bool placement_changed = !stored_valid || current.cx != stored.cx || current.cy != stored.cy ||
                                 ((current.fl & SWP_RESTORE) && !(stored.fl & SWP_RESTORE));
  if (!changed && !placement_changed) return false;
  // A window still maximized (or still minimized) as stored asks nothing,
  // even with unsaved settings.
  if ((current.fl & SWP_MAXIMIZE) && (stored.fl & SWP_MAXIMIZE)) return false;
  if ((current.fl & SWP_MINIMIZE) && (stored.fl & SWP_MINIMIZE)) return false;
  if (question) {
    question->text = changed ? "Save current setup ?" : "Save current screen size ?";
    question->title = "Talvex32: Close";
    question->buttons = ExitButtons::YesNoCancel;
  }
  return true;
}

ExitQuestion ExitConfirmQuestion() { return ExitQuestion{"Ok to exit Talvex32?", "Talvex32: Close", ExitButtons::OkCancel}; }

bool ConfirmExit(ExitHost& host) {
  Swp stored{};
  const bool stored_valid = LoadPosition(kSlotMain, stored) == 1;
  const Swp current = host.CurrentPlacement();

  ExitQuestion question;
  if (SaveQuestionDue(setup_changed, stored_valid, stored, current, &question)) {
    if (setup.sound) host.WarningAlarm();
    switch (host.Ask(question)) {
      case ExitAnswer::Yes:
        host.BusyPointer(true);
        SaveSetup();
        SaveMainPosition(current);
        host.BusyPointer(false);
        host.PostQuit();
        return true;
      case ExitAnswer::No:
        host.PostQuit();
        return true;
      default:
        break;
    }
  }
  if (setup.monitor_dcd && !host.CarrierPresent()) {
    host.PostQuit();
    return true;
  }
  if (host.Ask(ExitConfirmQuestion()) == ExitAnswer::Ok) {
    host.PostQuit();
    return true;
  }
  return false;
}
