/*
 * Carries a script's dial request to the window and the outcome back through one shared record.
 * DialFromScript stores the wanted text, posts the dial command and waits; TakeScriptDialRequest
 * turns the text into a marked entry, and FinishScriptDial stores the result before signalling, so
 * the woken script reads the new value. The mutex guards the text and the result.
 */
#include "dialing/dial_hooks.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/commands.h"
#include "core/event.h"
#include "core/messages.h"

namespace {
EntryScriptHook& entry_script_hook() {
  static EntryScriptHook hook;
  return hook;
}

struct ScriptDial {
  std::mutex mutex;
  std::string wanted;
  DialWaitResult result = DialWaitResult::kNotConnected;
  std::atomic<bool> active{false};
  Event done;
};
ScriptDial& script_dial() {
  static ScriptDial dial;
  return dial;
}
}  // namespace

void SetEntryScriptHook(EntryScriptHook hook) { entry_script_hook() = std::move(hook); }

bool RunEntryScript(const std::string& name) {
  if (!entry_script_hook()) return false;
  entry_script_hook()(name);
  return true;
}

DialWaitResult DialFromScript(std::string_view name_or_number, const std::function<bool()>& give_up) {
  ScriptDial& d = script_dial();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.wanted = std::string(name_or_number);
    d.result = DialWaitResult::kNotConnected;
  }
  // Reset before the command is posted; done later, it could wipe out the signal of a dialing that
  // ended quickly.
  d.done.Reset();
  d.active = true;
  Post(Target::MainWindow, WM_COMMAND, IDM_DIAL_MARKED);
  while (!d.done.WaitFor(std::chrono::milliseconds(200))) {
    if (give_up && give_up()) {
      d.active = false;
      return DialWaitResult::kGivenUp;
    }
  }
  d.active = false;
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.result;
}

bool ScriptDialActive() { return script_dial().active.load(); }

bool TakeScriptDialRequest(PhoneBook& book) {
  ScriptDial& d = script_dial();
  std::string wanted;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    wanted = d.wanted;
  }
  int index = FindEntry(book, wanted);
  // Names win over numbers: for "555", an entry named 555 is taken before one whose number is 555.
  // The number must match exactly.
  if (index < 0) {
    int n = EntryCount(book);
    for (int i = 0; i < n && index < 0; ++i)
      if (FieldText(book.entries[i].number) == wanted) index = i;
  }
  if (index < 0) {
    FinishScriptDial(DialWaitResult::kNoSuchEntry);
    return false;
  }
  PhoneEntry& e = book.entries[index];
  // An entry that already has a mark keeps it, and the file is not touched.
  if (e.dial_mark == kMarkNone) {
    e.dial_mark = kMarkPicked;
    WriteEntry(book, index);
  }
  return true;
}

void FinishScriptDial(DialWaitResult result) {
  ScriptDial& d = script_dial();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.result = result;
  }
  d.done.Post();
}
