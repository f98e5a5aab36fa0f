/*
 * Plays the command side of a modem: a thread gathers characters up to a carriage return, and
 * Answer replies with OK or, for a dial command, the next scripted answer. Commands, answers and
 * the dial count are guarded by one mutex, and each command wakes WaitForDials. Stop ends the
 * thread through a pipe.
 */
#include "tools/modem_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

ModemSim::ModemSim(int fd, std::vector<std::string> dial_answers)
    : fd_(fd), answers_(dial_answers.begin(), dial_answers.end()) {}

ModemSim::~ModemSim() { Stop(); }

bool IsDialCommand(const std::string& command) {
  if (command.size() < 3 || (command[0] != 'A' && command[0] != 'a') || (command[1] != 'T' && command[1] != 't'))
    return false;
  // The D may follow other commands, so "ATE0DT5" counts as dialling.
  return command.find_first_of("Dd", 2) != std::string::npos;
}

std::string ModemSim::Answer(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(command);
  std::string reply;
  if (IsDialCommand(command)) {
    ++dials_;
    std::string answer;
    // Each dial uses up one answer; an empty answer or an exhausted list leaves the dial without a
    // reply.
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (!answer.empty()) {
      reply = "\r\n" + answer + "\r\n";
      if (answer.rfind("CONNECT", 0) == 0) reply += greeting_;
    }
  } else if (command.size() >= 2) {
    reply = "\r\nOK\r\n";
  }
  cv_.notify_all();
  return reply;
}

void ModemSim::Start() {
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { Run(); });
}

void ModemSim::Stop() {
  if (!thread_.joinable()) return;
  // Set before the pipe write; the thread's poll has no time-out, so that byte is what ends a
  // quiet wait.
  stop_ = true;
  (void)!write(wake_[1], "x", 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

void ModemSim::Run() {
  std::string line;
  while (!stop_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        // Nobody holds the other end yet; look again shortly.
        poll(nullptr, 0, 20);
      }
      continue;
    }
    char buf[256];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      // Skipped so that CR LF ends one command, not two.
      if (c == '\n') continue;
      if (c != '\r') {
        line += c;
        continue;
      }
      std::string reply = Answer(line);
      line.clear();
      if (!reply.empty()) (void)!write(fd_, reply.data(), reply.size());
    }
  }
}

std::vector<std::string> ModemSim::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

size_t ModemSim::dials() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dials_;
}

bool ModemSim::WaitForDials(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tests the count before sleeping, so earlier dials satisfy it too; false means the time ran
  // out.
  return cv_.wait_for(lock, timeout, [&] { return dials_ >= count; });
}
