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
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
const telnet_telopt_t kNvtOptions[] = {
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
}  // namespace

TelnetCodec::TelnetCodec(Sink to_network, Sink to_user, bool accept_binary)
    : to_network_(std::move(to_network)), to_user_(std::move(to_user)) {
  telnet_ = telnet_init(accept_binary ? kOptions : kNvtOptions, &TelnetCodec::Event, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::Negotiate() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
}

// libtelnet reports data and output in pieces split at every IAC; a whole
// read or write is gathered and handed on at once, one system call each.
//
// Between commands the stream is data with IAC doubled, and a binary
// transfer has an IAC every few hundred bytes; those stretches are taken
// here a run at a time. From the first real command on, libtelnet parses
// the rest of the read; once its last data event ends at the end of what it
// was given, it is between commands again and the next read starts here.
void TelnetCodec::Receive(const uint8_t* data, size_t n) {
  gathering_ = true;
  size_t i = 0;
  while (parser_in_data_ && i < n) {
    const void* iac = memchr(data + i, TELNET_IAC, n - i);
    size_t run_end = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - data) : n;
    if (run_end > i) Data(data + i, run_end - i);
    i = run_end;
    if (i + 1 < n && data[i + 1] == TELNET_IAC) {
      Data(data + i, 1);
      i += 2;
      continue;
    }
    break;  // the end, a command, or an IAC whose second byte is still to come
  }
  if (i < n) {
    const char* rest = reinterpret_cast<const char*>(data + i);
    last_data_end_ = nullptr;
    telnet_recv(telnet_, rest, n - i);
    parser_in_data_ = last_data_end_ == rest + (n - i);
  }
  Flush();
}

void TelnetCodec::Flush() {
  gathering_ = false;
  // The buffers keep their room for the next read or write.
  if (!user_out_.empty()) {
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
  network_out_.reserve(network_out_.size() + n + n / 128 + 16);
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    if (binary_out_) {
      const void* iac = memchr(data + i, TELNET_IAC, n - i);
      j = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - data) : n;
    } else {
      while (j < n && data[j] != TELNET_IAC && data[j] != '\r') ++j;
    }
    network_out_.append(reinterpret_cast<const char*>(data + i), j - i);
    if (j == n) break;
    network_out_ += static_cast<char>(data[j]);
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
    last_was_cr_ = false;
    User(data, n);
    return;
  }
  // NVT: the NUL after a carriage return is dropped; the rest goes on in runs.
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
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
    case TELNET_EV_DATA:
      self->last_data_end_ = ev->data.buffer + ev->data.size;
      self->Data(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_SEND:
      if (self->gathering_) self->network_out_.append(ev->data.buffer, ev->data.size);
      else self->to_network_(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_DO:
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

bool SplitTarget(const std::string& target, std::string* host, std::string* port) {
  std::string t = target;
  if (t.empty()) return false;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *host = t.substr(1, close - 1);
    std::string rest = t.substr(close + 1);
    *port = rest.empty() ? "23" : (rest[0] == ':' ? rest.substr(1) : "");
  } else {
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

int ConnectTcp(const std::string& target, uint32_t timeout_ms, bool* refused) {
  *refused = false;
  std::string host, port;
  if (!SplitTarget(target, &host, &port)) return -1;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int result = -1;
  for (addrinfo* a = found; a && result < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(timeout_ms)) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        errno = err;
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (r == 0) {
      int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      result = fd;
    } else {
      if (errno == ECONNREFUSED) *refused = true;
      close(fd);
    }
  }
  freeaddrinfo(found);
  return result;
}
