// ReaderPause: lets other threads take the port away from the receive thread.
//
// The reader brackets every read with EnterRead/LeaveRead and includes
// wake_fd() in its poll set, so a pending Suspend interrupts a read in
// flight instead of waiting for its time-out. Suspend returns only when no
// read is in flight; the reader then blocks in EnterRead until the matching
// Resume. Suspends nest: the reader runs again after as many Resumes.
// A Suspend called from the reader thread itself does not wait.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class ReaderPause {
 public:
  ReaderPause();
  ~ReaderPause();
  ReaderPause(const ReaderPause&) = delete;
  ReaderPause& operator=(const ReaderPause&) = delete;

  // Reader side. EnterRead blocks while suspended and returns false once a
  // stop was requested (the reader should then end).
  bool EnterRead();
  void LeaveRead();
  // Readable while a Suspend or a stop is pending.
  int wake_fd() const { return wake_fd_; }

  // Controller side.
  void Suspend();
  void Resume();
  void RequestStop();
  bool stop_requested() const;
  int suspend_depth() const;

 private:
  void SetWake(bool on);  // mutex_ held

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int depth_ = 0;
  bool in_read_ = false;
  bool stop_ = false;
  bool wake_set_ = false;
  std::thread::id reader_;
  int wake_fd_ = -1;
};

// The receive thread's pause, shared by every module that borrows the port.
ReaderPause& receive_pause();
