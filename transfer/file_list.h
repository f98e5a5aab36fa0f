// Upload file lists: expanding a dropped or requested name into files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends the files that `name` names (a file, a directory or a
// wildcard pattern) to `list`, depth first: files of subdirectories before
// the files of the directory itself; hidden entries ("." names) of
// subdirectories are not entered. Stops at MAX_TRANSFER_FILES. Returns the
// number of names added.
int ExpandFileSpec(std::string_view name, std::vector<std::string>& list);
// The "Maximum Files!" message box.
void ShowMaximumFilesMessage();
