// The folder a fresh setup gives received files and captures: a folder of
// the program's own in the user's downloads, never the working directory
// (which is the home directory when the program is started from a desktop
// menu, where a received ".profile" would take effect).
#pragma once

#include <string>

// "<downloads>/Talvex32/": <downloads> is what `xdg-user-dir DOWNLOAD`
// answers when that program is there and names a folder other than the
// home directory, else "$HOME/Downloads". Empty when HOME is not set.
std::string DefaultDownloadFolder();

// Creates the default folder (and its parent) when `dir` names it and it is
// not there yet: it is made when first needed. Any other directory is left
// as it is. True when `dir` exists afterwards.
bool PrepareDownloadFolder(const std::string& dir);
