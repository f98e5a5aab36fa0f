// Names and paths of transferred files: where a download goes, what a name
// chosen by the remote host may become, and how a name is shown.
#pragma once

#include <string>
#include <string_view>

// The local path of a download. `dir` is the download directory (empty:
// `working_dir`); a name beginning with "/" replaces the directory, any other
// name is appended, with a "/" put between when the directory lacks one.
std::string JoinDownloadPath(std::string_view dir, std::string_view working_dir,
                             std::string_view name);

// A name chosen by the remote host made safe to create in the download
// directory: only its last component (after "/" or "\" and any "X:" drive
// prefix) is kept, control characters become "_", an empty name, "."
// or ".." becomes "unnamed", and leading dots become "_" (".bashrc" is
// "_bashrc"). The result never contains "/" and never starts with ".".
std::string SafeRemoteName(std::string_view remote);

// The last component of a path (after the last "/"), as it is: the name a
// sender announces for a local file.
std::string BaseName(std::string_view path);

// The base name of a path in lower case: the File Name statistics text.
std::string DisplayName(std::string_view path);
