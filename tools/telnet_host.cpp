// telnet-host: a small telnet server on the loopback interface with a
// program behind it. Each connection gets the program on a pty of its own;
// telnet (through libtelnet) runs between the socket and the pty. Used by
// the virtual modem's tests and by the demo's "Demo BBS" entry.
//
//   telnet-host [--port N] [--port-file FILE] [--nvt] [--once] [--socket] -- PROGRAM [ARGS...]
//
// --port 0 (the default) takes a free port; --port-file receives the port
// number once the host listens. --nvt refuses BINARY (NVT rules only).
// --once serves one connection and ends. --socket gives the program a
// socket pair instead of a pty, for programs that need no terminal (the
// throughput bench, so that the only pty on its path is the modem's own).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dialing/vmodem/telnet_link.h"

namespace {

bool WriteAll(int fd, const uint8_t* d, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, d, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    d += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The program on a pty (or a socket pair), its end of the line in *line.
pid_t StartProgram(const std::vector<char*>& argv, bool socket_line, int* line) {
  if (!socket_line) {
    struct termios raw;
    memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    pid_t child = forkpty(line, nullptr, &raw, nullptr);
    if (child == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pair[1]);
  if (child < 0) {
    close(pair[0]);
    return -1;
  }
  *line = pair[0];
  return child;
}

void Serve(int client, const std::vector<char*>& argv, bool nvt, bool socket_line) {
  int master = -1;
  pid_t child = StartProgram(argv, socket_line, &master);
  if (child < 0) return;
  TelnetCodec codec([client](const uint8_t* d, size_t n) { WriteAll(client, d, n); },
                    [master](const uint8_t* d, size_t n) { WriteAll(master, d, n); }, !nvt);
  static uint8_t buf[65536];
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      codec.Receive(buf, static_cast<size_t>(n));
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program ended
      codec.Send(buf, static_cast<size_t>(n));
    }
  }
  close(master);
  kill(child, SIGHUP);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string port_file;
  bool nvt = false, once = false, socket_line = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) port = atoi(argv[++i]);
    else if (a == "--port-file" && i + 1 < argc) port_file = argv[++i];
    else if (a == "--nvt") nvt = true;
    else if (a == "--once") once = true;
    else if (a == "--socket") socket_line = true;
    else if (a == "--") { ++i; break; }
    else break;
  }
  if (i >= argc) {
    fprintf(stderr, "usage: telnet-host [--port N] [--port-file FILE] [--nvt] [--once] [--socket] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  std::vector<char*> program(argv + i, argv + argc);
  program.push_back(nullptr);
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0) {
    perror("telnet-host");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  if (!port_file.empty()) {
    std::string temp = port_file + ".tmp";
    { std::ofstream(temp) << ntohs(addr.sin_port) << "\n"; }
    rename(temp.c_str(), port_file.c_str());
  }
  for (;;) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    Serve(client, program, nvt, socket_line);
    close(client);
    if (once) return 0;
  }
}
