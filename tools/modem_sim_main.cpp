// modem-sim ANSWER...: a scripted modem on standard input and output. Each
// dial command gets the next ANSWER ("BUSY", "CONNECT 2400", "" for
// silence); every other command gets "OK".
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/modem_sim.h"

int main(int argc, char** argv) {
  std::vector<std::string> answers(argv + 1, argv + argc);
  ModemSim modem(STDIN_FILENO, answers);
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n') continue;
    if (c != '\r') {
      line += c;
      continue;
    }
    std::string reply = modem.Answer(line);
    line.clear();
    if (!reply.empty() && write(STDOUT_FILENO, reply.data(), reply.size()) < 0) return 1;
  }
  return 0;
}
