// The setup file: the setup record followed by four window positions, its
// versions and upgrades, the defaults, the working directory kept in the
// user profile, the command line, and the save-on-exit question.
//
// Layout of the file (2107 bytes, no header): the 1963-byte SetupRecord at
// offset 0, then the positions of slots 2 to 5 at 1963 + 36 * (slot - 2).
// Paths use "/" and are absolute when they begin with "/"; working_dir and
// the directory settings always end in "/".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/profile.h"
#include "core/setup_record.h"

// A window placement as the setup file stores it: nine 32-bit little-endian
// values. x, y, cx, cy are the frame's geometry in screen coordinates (top
// left origin); fl carries SWP_MAXIMIZE, SWP_MINIMIZE or SWP_RESTORE.
// A record counts as stored only when cy is not 0.
struct Swp {
  uint32_t fl = 0;
  int32_t cy = 0;
  int32_t cx = 0;
  int32_t y = 0;
  int32_t x = 0;
  uint32_t hwndInsertBehind = 0;
  uint32_t hwnd = 0;
  uint32_t ulReserved1 = 0;
  uint32_t ulReserved2 = 0;
};
static_assert(sizeof(Swp) == 36, "a position record is nine 32-bit values");

constexpr uint32_t SWP_MINIMIZE = 0x0400;
constexpr uint32_t SWP_MAXIMIZE = 0x0800;
constexpr uint32_t SWP_RESTORE = 0x1000;

// Position slots.
constexpr int kSlotMain = 2;
constexpr int kSlotDialing = 3;
constexpr int kSlotTransfer = 4;
constexpr int kSlotScript = 5;

constexpr long kSetupFileSize = 2107;
constexpr long PositionOffset(int slot) { return 1963 + 36L * (slot - 2); }

constexpr const char* kProfileApp = "talvex32";
constexpr const char* kProfileKey = "DIR";
constexpr const char* kSetupVersion = "1.11";

// Process-wide values kept beside the record (not saved in it).
extern std::string working_dir;  // always ends in "/"
extern std::string setup_path;   // the setup file in use
extern std::string phone_path;   // working_dir + phone_directory
// The start-up script named on the command line, whole (startup_script
// keeps only its first 79 characters); empty when none was named.
extern std::string command_line_script;
// Set by every editor of the record; cleared when the record is saved.
extern std::atomic<bool> setup_changed;
// Loading created or upgraded the file: the main window saves its position
// to slot 2 when it is destroyed.
extern std::atomic<bool> setup_fresh;
// Loading found no setup record it could use and stored the defaults (a
// first run): settings kept outside the record start at their own defaults.
extern std::atomic<bool> setup_defaulted;

// First step of start-up: the working directory from the profile (or the
// current directory, stored in the profile), the setup file (named on the
// command line with ".dat" or setup.dat) and a start-up script argument
// (".scr", ".cmd", ".exe"). Returns 1.
int ReadCommandLine(int argc, const char* const* argv, Profile& profile);

// Reads `setup` from setup_path, upgrades an old version or stores the
// defaults, and writes the file back when it changed anything. Returns 1.
int LoadSetup();
// The same for a file image already in memory (the first bytes of a setup
// file); `image_size` may be anything, also 0. Writes nothing itself: returns
// true when the record was upgraded or defaulted and the file must be
// rewritten.
bool ApplySetupImage(const unsigned char* image, size_t image_size);
// Every default over the record; the macros, cell_width, cell_height and the
// reserved word keep what they hold. The script directory gets working_dir;
// the download and capture directories DefaultDownloadFolder() (working_dir
// when there is no home directory).
void StoreSetupDefaults(SetupRecord& rec);

// Writes the whole record at offset 0 of setup_path (creating the file) and
// clears setup_changed. 1 on success, 0 on failure.
int SaveSetup();
// Reads the position of `slot` (2..5) into `swp`. 1 if one is stored there
// (cy != 0); 0 if not stored, the slot is invalid or the file cannot be read.
int LoadPosition(int slot, Swp& swp);
// Writes the position of `slot`. 1 on success, 0 on failure.
int SavePosition(int slot, const Swp& swp);
// Saves the main window's placement `current` to slot 2: as it is when
// restored; when maximized or minimized, the stored size and place are kept
// with the current flags. Returns what SavePosition returned.
int SaveMainPosition(const Swp& current);

// ---------------------------------------------------------------------------
// The exit question, without any window system.

enum class ExitButtons { YesNoCancel, OkCancel };

struct ExitQuestion {
  std::string text;   // "Save current setup ?", "Save current screen size ?", "Ok to exit Talvex32?"
  std::string title;  // "Talvex32: Close"
  ExitButtons buttons = ExitButtons::YesNoCancel;
};

// Whether the save question is due, and which one: `stored_valid` says
// whether slot 2 holds a position (then `stored` is it). Returns false
// when no save question is asked.
bool SaveQuestionDue(bool changed, bool stored_valid, const Swp& stored, const Swp& current,
                     ExitQuestion* question);
// The final "Ok to exit Talvex32?" question.
ExitQuestion ExitConfirmQuestion();

enum class ExitAnswer { Yes, No, Cancel, Ok };

// What the exit procedure needs from the main window.
class ExitHost {
 public:
  virtual ~ExitHost() = default;
  virtual Swp CurrentPlacement() = 0;
  // Shows the question (question icon) and returns the button chosen.
  virtual ExitAnswer Ask(const ExitQuestion& question) = 0;
  virtual void WarningAlarm() = 0;
  virtual bool CarrierPresent() = 0;
  virtual void BusyPointer(bool busy) = 0;
  virtual void PostQuit() = 0;
};

// The exit procedure run when the user closes the main window or chooses
// Exit. Returns true when the program is to end (PostQuit was called).
bool ConfirmExit(ExitHost& host);
