// A private home for a talvex32 run on a pty: `dir` gets a profile
// (dir/config/talvex32/talvex32.conf, used through XDG_CONFIG_HOME) naming
// `dir` as the working directory, and a setup file there with the default
// settings and `device` as the line. The user's own profile and setup are
// never touched. Leaves setup, setup_path and working_dir pointing there.
#pragma once

#include <string>

bool PrepareProgramHome(const std::string& dir, const std::string& device);
