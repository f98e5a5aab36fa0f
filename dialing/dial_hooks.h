// Where the dialer meets the scripts: the entry's script started after a
// connection, and a script's request to dial an entry and wait for the end
// of the dialing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dialing/phone_book.h"

// Starts the script named in a connected entry (its `script` field). Until a
// launcher is installed a connection starts nothing.
using EntryScriptHook = std::function<void(const std::string& name)>;
void SetEntryScriptHook(EntryScriptHook hook);
// Runs the installed hook; false when none is installed.
bool RunEntryScript(const std::string& name);

enum class DialWaitResult { kConnected, kNotConnected, kNoSuchEntry, kGivenUp };

// Called on a script's thread: dials the entry with this name (or, when no
// name matches, this number) through the Dialing dialog and waits until the
// dialing ends. `give_up` is asked every 200 ms (the script was stopped).
DialWaitResult DialFromScript(std::string_view name_or_number, const std::function<bool()>& give_up = nullptr);

// The window's side. Whether a script waits in DialFromScript.
bool ScriptDialActive();
// Marks the entry the waiting script asked for (a mark of 0 becomes 3,
// written in place); false (and the script released with kNoSuchEntry)
// when there is none.
bool TakeScriptDialRequest(PhoneBook& book);
// Releases the waiting script.
void FinishScriptDial(DialWaitResult result);
