// Event: a manual-reset event semaphore. Post wakes every waiter and stays
// posted until Reset; Wait returns at once while it is posted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class Event {
 public:
  explicit Event(bool posted = false) : posted_(posted) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Post();
  void Reset();
  bool IsPosted() const;
  // Waits until posted. Returns false if the deadline passed first.
  void Wait();
  bool WaitFor(std::chrono::milliseconds timeout);
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool posted_;
};
