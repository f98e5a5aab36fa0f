/*
 * Translates between a telnet connection and plain user bytes, and opens the TCP connection for a
 * "host:port" target. Receive splits incoming bytes with its own state machine, passing only
 * option negotiations to libtelnet, while Send escapes outgoing data. Event takes libtelnet's
 * replies and keeps binary_in_ and binary_out_, which decide how carriage returns are treated in
 * each direction. Both paths gather their output and hand it over in Flush. ConnectTcp stands
 * apart from the codec and returns a plain socket.
 */
#include "dialing/vmodem/telnet_link.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
// For each option, what this side agrees to do and what it lets the peer do; the -1 entry ends the
// table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
// With BINARY left out, libtelnet declines the peer's own requests for it.
const telnet_telopt_t kNvtOptions[] = {
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
}  // namespace

TelnetCodec::TelnetCodec(Sink to_network, Sink to_user, bool accept_binary)
    : to_network_(std::move(to_network)), to_user_(std::move(to_user)) {
  // libtelnet keeps this pointer and gives it back to Event, so the codec must stay at the same
  // address.
  telnet_ = telnet_init(accept_binary ? kOptions : kNvtOptions, &TelnetCodec::Event, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

// Asking changes neither binary flag; they follow the peer's DO and WILL through Event, and until
// then data keeps its current encoding.
void TelnetCodec::Negotiate() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
}

// A whole read's data is gathered and handed on at once, one call each way.
// Data runs between IACs are taken a run at a time (a binary transfer has an
// IAC every few hundred bytes).
void TelnetCodec::Receive(const uint8_t* data, size_t n) {
  // While this is set, User and Event append to the buffers instead of calling the sinks.
  gathering_ = true;
  size_t i = 0;
  while (i < n) {
    // rx_ outlives the call, so a command split between two reads resumes at the right byte.
    switch (rx_) {
      case RxState::kData: {
        const void* iac = memchr(data + i, TELNET_IAC, n - i);
        size_t end = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - data) : n;
        if (end > i) Data(data + i, end - i);
        i = end;
        if (i < n) {
          rx_ = RxState::kIac;
          ++i;
        }
        break;
      }
      case RxState::kIac: Command(data[i++]); break;
      case RxState::kOption: {
        // libtelnet gets whole three-byte commands and sees neither data nor subnegotiations. For
        // example 255 251 0 (WILL BINARY) sets binary_in_ through Event during this call, so the
        // bytes after it in the same read are already taken as binary.
        const char negotiation[3] = {static_cast<char>(TELNET_IAC), static_cast<char>(verb_),
                                     static_cast<char>(data[i++])};
        rx_ = RxState::kData;
        telnet_recv(telnet_, negotiation, sizeof negotiation);
        break;
      }
      case RxState::kSubOption:
        // The option byte is skipped whatever its value, and the content after it is discarded.
        ++i;
        rx_ = RxState::kSubData;
        break;
      case RxState::kSubData: {
        const void* iac = memchr(data + i, TELNET_IAC, n - i);
        if (!iac) {
          i = n;
        } else {
          i = static_cast<size_t>(static_cast<const uint8_t*>(iac) - data) + 1;
          rx_ = RxState::kSubIac;
        }
        break;
      }
      case RxState::kSubIac: {
        uint8_t b = data[i++];
        if (b == TELNET_SE) rx_ = RxState::kData;
        else if (b == TELNET_IAC) rx_ = RxState::kSubData;
        else Command(b);  // a command cuts the subnegotiation short
        break;
      }
    }
  }
  Flush();
}

// The byte after an IAC (outside a subnegotiation).
void TelnetCodec::Command(uint8_t b) {
  switch (b) {
    case TELNET_IAC:
      rx_ = RxState::kData;
      // A doubled IAC stands for one data byte of 255.
      Data(&b, 1);
      break;
    case TELNET_WILL:
    case TELNET_WONT:
    case TELNET_DO:
    case TELNET_DONT:
      verb_ = b;
      rx_ = RxState::kOption;
      break;
    case TELNET_SB: rx_ = RxState::kSubOption; break;
    default: rx_ = RxState::kData; break;  // NOP, GA, AYT and the like mean nothing here
  }
}

void TelnetCodec::Flush() {
  gathering_ = false;
  // The buffers keep their room for the next read or write.
  if (!user_out_.empty()) {
    // User data goes out before the negotiation replies gathered in the same read.
    to_user_(reinterpret_cast<const uint8_t*>(user_out_.data()), user_out_.size());
    user_out_.clear();
  }
  if (!network_out_.empty()) {
    to_network_(reinterpret_cast<const uint8_t*>(network_out_.data()), network_out_.size());
    network_out_.clear();
  }
}

void TelnetCodec::Send(const uint8_t* data, size_t n) {
  gathering_ = true;
  Encode(data, n);
  Flush();
}

// Data goes out with IAC doubled and, while BINARY is not in effect, a
// carriage return as CR NUL; libtelnet keeps the negotiation.
void TelnetCodec::Encode(const uint8_t* data, size_t n) {
  // A guess at the escaping overhead; append still grows the buffer when there is more to escape.
  network_out_.reserve(network_out_.size() + n + n / 128 + 16);
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    if (binary_out_) {
      // In binary only IAC needs escaping, so memchr can skip whole runs.
      const void* iac = memchr(data + i, TELNET_IAC, n - i);
      j = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - data) : n;
    } else {
      while (j < n && data[j] != TELNET_IAC && data[j] != '\r') ++j;
    }
    network_out_.append(reinterpret_cast<const char*>(data + i), j - i);
    if (j == n) break;
    network_out_ += static_cast<char>(data[j]);
    // The bytes 65 13 255 go out as 65 13 0 255 255, or as 65 13 255 255 in binary. Outside binary
    // a CR LF pair becomes CR NUL LF.
    network_out_ += data[j] == TELNET_IAC ? static_cast<char>(TELNET_IAC) : '\0';
    i = j + 1;
  }
}

void TelnetCodec::User(const uint8_t* data, size_t n) {
  if (gathering_) user_out_.append(reinterpret_cast<const char*>(data), n);
  else to_user_(data, n);
}

void TelnetCodec::Data(const uint8_t* data, size_t n) {
  if (binary_in_) {
    // Forgets an earlier carriage return, so a NUL arriving after a return to NVT is not dropped
    // on its account.
    last_was_cr_ = false;
    User(data, n);
    return;
  }
  // NVT: the NUL after a carriage return is dropped; the rest goes on in runs.
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    // "a", CR, NUL, "b" is passed on as "a" CR and then "b". last_was_cr_ lasts between calls, so
    // the NUL is also dropped when it opens the next run.
    if (last_was_cr_ && data[i] == 0) {
      if (i > start) User(data + start, i - start);
      start = i + 1;
      last_was_cr_ = false;
      continue;
    }
    last_was_cr_ = data[i] == '\r';
  }
  if (n > start) User(data + start, n - start);
}

void TelnetCodec::Event(telnet_t*, telnet_event_t* ev, void* user) {
  auto* self = static_cast<TelnetCodec*>(user);
  switch (ev->type) {
    case TELNET_EV_SEND:
      // Replies made during Receive wait for Flush; outside gathering they go straight to the
      // network.
      if (self->gathering_) self->network_out_.append(ev->data.buffer, ev->data.size);
      else self->to_network_(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_DO:
      // The peer's DO lets this side send binary, while its WILL below announces what it will send
      // itself.
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_out_ = true;
      break;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_out_ = false;
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_in_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->binary_in_ = false;
      break;
    default:
      break;
  }
}

// Accepts "host", "host:port", "[host]" and "[host]:port". The outputs may already be written when
// it returns false.
bool SplitTarget(const std::string& target, std::string* host, std::string* port) {
  std::string t = target;
  if (t.empty()) return false;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *host = t.substr(1, close - 1);
    // Anything but a colon after the bracket leaves the port empty, which fails below.
    std::string rest = t.substr(close + 1);
    *port = rest.empty() ? "23" : (rest[0] == ':' ? rest.substr(1) : "");
  } else {
    // Splits at the last colon, so a numeric IPv6 host has to be in brackets.
    size_t colon = t.rfind(':');
    if (colon == std::string::npos) {
      *host = t;
      *port = "23";
    } else {
      *host = t.substr(0, colon);
      *port = t.substr(colon + 1);
    }
  }
  if (host->empty() || port->empty()) return false;
  for (char c : *port)
    if (c < '0' || c > '9') return false;
  return true;
}

// Returns a connected blocking socket that the caller must close, or -1. An abort_fd below 0 means
// there is nothing to watch for an abort.
int ConnectTcp(const std::string& target, uint32_t timeout_ms, bool* refused, int abort_fd) {
  *refused = false;
  std::string host, port;
  if (!SplitTarget(target, &host, &port)) return -1;
  // One deadline covers the whole list of addresses, and the time spent on the name lookup counts
  // against it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int result = -1;
  bool aborted = false;
  for (addrinfo* a = found; a && result < 0 && !aborted; a = a->ai_next) {
    // Non-blocking, so that connect returns at once and poll can watch the deadline and abort_fd.
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      // Leaving the loop at the deadline keeps r nonzero, and this value keeps the attempt from
      // counting as refused.
      errno = ETIMEDOUT;
      for (;;) {
        // Worked out anew on each pass, so an interrupted poll does not extend the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p[2] = {{fd, POLLOUT, 0}, {abort_fd, POLLIN, 0}};
        int ready = poll(p, abort_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        // Checked before the socket, so an abort wins when both are ready. Nothing is read from
        // abort_fd, so it stays readable for its owner.
        if (abort_fd >= 0 && p[1].revents) {
          aborted = true;
          break;
        }
        if (p[0].revents) {
          int err = 0;
          socklen_t len = sizeof err;
          // A ready socket means only that the attempt has ended; SO_ERROR tells how, with 0 for
          // success.
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          r = err == 0 ? 0 : -1;
          errno = err;
          break;
        }
      }
    }
    if (r == 0) {
      int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      result = fd;
    } else {
      // errno is read before close, which may change it. One refusal is enough to set the flag,
      // even when a later address times out or connects.
      if (errno == ECONNREFUSED && !aborted) *refused = true;
      close(fd);
    }
  }
  freeaddrinfo(found);
  return result;
}
