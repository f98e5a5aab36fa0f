#include "tools/ind3270_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Per shift: pairs of two hex digits (a byte) and the character that
// stands for it in that shift.
const char* const kShiftTables[4] = {
    // shift =
    "20 21!22\"23#24$25%26&27_28(29)2a<2b+2c,2d-2e.2f/3003113223333443553663773883993a:3b>3f?40@41A42B43C44D45E46F47G48H49I4aJ4bK4cL4dM4eN4fO50P51Q52R53S54T55U56V57W58X59Y5aZ5b[5c\\5d]5e^60`61a62b63c64d65e66f67g68h69i6aj6bk6cl6dm6en6fo70p71q72r73s74t75u76v77w78x79y7az7b{7c|7d}7e~",
    // shift ;
    "40 4b.4c<4d(4e+50&5d)60-61/6b,6c%6d_6e>6f?7a:81a82b83c84d85e86f87g88h89i91j92k93l94m95n96o97p98q99ra2sa3ta4ua5va6wa7xa8ya9zc1Ac2Bc3Cc4Dc5Ec6Fc7Gc8Hc9Id1Jd2Kd3Ld4Md5Nd6Od7Pd8Qd9Re2Se3Te4Ue5Ve6We7Xe8Ye9Zf00f11f22f33f44f55f66f77f88f99ff!",
    // shift *
    "00A01B02C03D04E05F06G07H08I09J0aK0bL0cM0dN0eO0fP10Q11R12S13T14U15V16W17X18Y19Z1a<1b+1c,1d-1e.1f/3c03d13e27b%7c&7d_7e(7f)fa4fb5fc6fd7fe8ff!",
    // shift '
    "2112222332445b55c65e85f980a8ak8bl8cm8dn8eo8fp90q9a:9b>9c&9d_9e(9f)a0Aa1BaaKabLacMadNaeOafPb0Qb1Rb2Sb3Tb4Ub5Vb6Wb7Xb8Yb9Zba<bb+bc,bd-be.bf/c0icaccbdccecdfcegcfhd0ydasdbtdcuddvdewdfxe0Ie1JeaCebDecEedFeeGefHff!",
};
const char kShifts[4] = {'=', ';', '*', '\''};
const char kAlpha[] = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVXYZ012345";

struct Encoder {
  // char_for[s][byte]: the character for the byte in shift s, 0 none.
  char char_for[4][256] = {};
  int shift = -1;  // kept from one packet (and one transfer) to the next
  Encoder() {
    for (int s = 0; s < 4; ++s) {
      const std::string t = kShiftTables[s];
      for (size_t i = 0; i + 3 <= t.size(); i += 3)
        char_for[s][std::stoi(t.substr(i, 2), nullptr, 16)] = t[i + 2];
    }
  }
  // Appends the characters for `byte` to `out`, noting per character the
  // shift in force for it.
  void Put(uint8_t byte, std::string& out, std::string& shifts) {
    if (shift < 0 || !char_for[shift][byte]) {
      for (int s = 0; s < 4; ++s) {
        if (!char_for[s][byte]) continue;
        shift = s;
        out += kShifts[s];
        shifts += kShifts[s];
        break;
      }
    }
    out += char_for[shift][byte];
    shifts += kShifts[shift];
  }
};

class Host {
 public:
  Host(int fd, const Ind3270Options& o) : fd_(fd), o_(o) {}
  Ind3270Result Run();

 private:
  int Get(int ms);
  void Put(const std::string& s);
  // Enter (1), PF2 (2) or nothing within the time-out (0).
  int WaitKey();
  std::string Screen(const std::string& text, const std::string& shifts) const;
  std::string Packet(char kind, int number, const std::vector<uint8_t>& data, std::string* shifts);

  int fd_;
  Ind3270Options o_;
  Ind3270Result r_;
  Encoder encoder_;  // a session starts with no shift in force
};

int Host::Get(int ms) {
  struct pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  uint8_t b;
  ssize_t n = read(fd_, &b, 1);
  return n == 1 ? b : -1;
}

void Host::Put(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd_, s.data() + done, s.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int Host::WaitKey() {
  for (;;) {
    int b = Get(o_.timeout_ms);
    if (b < 0) return 0;
    if (b == '\r') return 1;
    if (b == 0x1B && Get(o_.timeout_ms) == 'O' && Get(o_.timeout_ms) == 'Q') return 2;
  }
}

std::string Host::Packet(char kind, int number, const std::vector<uint8_t>& data, std::string* shifts) {
  uint32_t check = 0;
  for (uint8_t b : data) check = check * 31 + b;
  std::string text(1, kind);
  text += kAlpha[number % 63];
  for (int i = 0; i < 6; ++i) text += kAlpha[((check >> (26 - 6 * i)) & 0x3F) % 63];
  const int count = static_cast<int>(data.size());
  text += kAlpha[(count >> 6) & 0x3F];
  text += kAlpha[count & 0x3F];
  shifts->assign(text.size(), ' ');
  for (uint8_t b : data) encoder_.Put(b, text, *shifts);
  return text;
}

// Lays the packet text out on the 80-column screen the way the converter
// shows it: a row that begins with a blank starts with a move to column 2,
// a blank in a row's last column is left out; after the last row the
// cursor goes to row 24, column 76.
std::string Host::Screen(const std::string& text, const std::string& shifts) const {
  std::string out = "\x1b[1;1H";
  const size_t rows = (text.size() + 79) / 80;
  bool last_blank_left_out = false;
  for (size_t row = 0; row < rows; ++row) {
    size_t begin = row * 80, end = std::min(text.size(), begin + 80);
    auto blank_at = [&](size_t i) { return text[i] == ' ' && (shifts[i] == '=' || shifts[i] == ';'); };
    if (row > 0) {
      const std::string r = std::to_string(row + 1);
      // The leading blank and a left-out trailing blank of the row before
      // would both land on the same move in the "=" shift.
      if (blank_at(begin) && !last_blank_left_out) {
        out += "\x1b[" + r + ";2H";
        ++begin;
      } else {
        out += "\x1b[" + r + ";1H";
      }
    }
    last_blank_left_out = false;
    const bool more = row + 1 < rows;
    // Row 1's last column is counted as 69 by the receiver, where only the
    // "=" shift gets its blank back.
    if (more && end - row * 80 == 80 && blank_at(end - 1) && (row > 0 || shifts[end - 1] == '=')) {
      --end;
      last_blank_left_out = true;
    }
    out.append(text, begin, end - begin);
  }
  return out + "\x1b[24;76H";
}

Ind3270Result Host::Run() {
  std::ifstream in(o_.file, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Put("\x1b[H\x1b[2JVM/ESA ONLINE\r\nReady;\r\n");
  for (int b; (b = Get(o_.timeout_ms)) >= 0 && b != '\r';) r_.command += static_cast<char>(b);
  if (r_.command.rfind("IND$FILE GTP ", 0) != 0) {
    Put("Unknown CP/CMS command\r\nReady;\r\n");
    return r_;
  }
  size_t offset = 0;
  int number = 0;
  for (;;) {
    std::vector<uint8_t> data;
    std::string text, shifts;
    const bool end = offset >= file.size();
    if (end) {
      text = "A" + std::string(1, kAlpha[number % 63]) + "aaaaaa" + "ac*z";
      shifts.assign(text.size(), ' ');
    } else {
      size_t n = std::min(file.size() - offset, static_cast<size_t>(o_.max_bytes_per_packet));
      data.assign(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + n));
      text = Packet('A', number, data, &shifts);
      // The receiver's column count after the last row must not look like
      // a left-out blank before the final cursor move: pad with the shift
      // already in force, which stands for nothing.
      for (;;) {
        const size_t rows = (text.size() + 79) / 80;
        const size_t col = text.size() - (rows - 1) * 80 - (rows == 1 ? 10 : 0);
        if (col != 69 && col != 72 && col != 73 && col != 79) break;
        text += shifts.back();
        shifts += shifts.back();
      }
    }
    if (r_.packets == o_.silent_after) return r_;
    Put(Screen(text, shifts));
    int key = WaitKey();
    if (key == 0) return r_;
    if (key == 2) {
      Put(Screen("Cancelled by user", std::string(17, ' ')));
      r_.cancelled = WaitKey() == 1;
      return r_;
    }
    if (end) {
      r_.ok = true;
      Put("\x1b[H\x1b[2JReady;\r\n");
      return r_;
    }
    ++r_.packets;
    ++number;
    offset += data.size();
  }
}

}  // namespace

Ind3270Result RunInd3270Host(int fd, const Ind3270Options& options) { return Host(fd, options).Run(); }
