// The real talvex32 started for a benchmark: in its own working directory
// (prepared with PrepareProgramHome), on the offscreen platform when there
// is no X display.
#pragma once

#include <sys/types.h>

#include <string>

// The process id, or -1. `program` may be relative to the current directory.
pid_t StartTalvex(const std::string& program, const std::string& dir);
// SIGTERM, then waits for the process.
void StopTalvex(pid_t pid);
// Seconds of CLOCK_MONOTONIC.
double MonotonicNow();
// True once `pid` holds `device` open.
bool HasOpen(pid_t pid, const std::string& device);
// User + system CPU seconds of a running process; negative when unknown.
double ProcessCpuSeconds(pid_t pid);
