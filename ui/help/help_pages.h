// Where the help pages live and which page belongs to what: the Help menu's
// pages, the keys page, and one page per dialog, found by the dialog's
// resource id (its "id<N>" object name).
#pragma once

#include <QString>

// The pages the Help menu opens.
inline constexpr const char* kHelpIndexPage = "index.html";
inline constexpr const char* kHelpUsingPage = "using-help.html";
inline constexpr const char* kHelpMainPage = "main-window.html";
inline constexpr const char* kHelpKeysPage = "keys.html";  // the keys help panel (301)
// The dialing directory's page: its dialogs (directory, dialing, setup, dial
// information, entry names) share it.
inline constexpr const char* kHelpDialingPage = "dialing-directory.html";

// A window whose property of this name holds a page name shows that page
// for F1 and its Help button, whatever its dialog id says (a dialog shared
// by two commands, such as Enter File Name for downloads and capture).
inline constexpr const char* kHelpPageProperty = "tvxHelpPage";

// The page of a dialog by its resource id (a file name, optionally with an
// "#anchor"); the index when the dialog has no page of its own.
QString HelpPageForDialog(int dialog_id);
// Whether the help folder holds the page's file ("file.html#anchor" names
// file.html).
bool HelpPageExists(const QString& page);
// The dialog id in an object name "id<N>"; 0 when the name is not one.
int DialogIdFromName(const QString& object_name);

// The folder of the help pages: $TALVEX_HELP_DIR when set, else the
// installed pages next to the program (<bin>/../share/talvex32/help), else
// the pages of the source tree the program was built from. Empty when none
// of them holds the index page.
QString HelpDirectory();
