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
#include <vector>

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
void TelnetCodec::Receive(const uint8_t* data, size_t n) {
  gathering_ = true;
  telnet_recv(telnet_, reinterpret_cast<const char*>(data), n);
  Flush();
}

void TelnetCodec::Flush() {
  gathering_ = false;
  if (!user_out_.empty()) {
    std::string out;
    out.swap(user_out_);
    to_user_(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  }
  if (!network_out_.empty()) {
    std::string out;
    out.swap(network_out_);
    to_network_(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  }
}

void TelnetCodec::Send(const uint8_t* data, size_t n) {
  gathering_ = true;
  Encode(data, n);
  Flush();
}

void TelnetCodec::Encode(const uint8_t* data, size_t n) {
  if (binary_out_) {
    telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
    return;
  }
  // NVT: a bare CR is CR NUL.
  std::vector<char> out;
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(data[i]));
    if (data[i] == '\r') out.push_back('\0');
  }
  telnet_send(telnet_, out.data(), out.size());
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
  std::vector<uint8_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (last_was_cr_ && data[i] == 0) {
      last_was_cr_ = false;
      continue;
    }
    last_was_cr_ = data[i] == '\r';
    out.push_back(data[i]);
  }
  if (!out.empty()) User(out.data(), out.size());
}

void TelnetCodec::Event(telnet_t*, telnet_event_t* ev, void* user) {
  auto* self = static_cast<TelnetCodec*>(user);
  switch (ev->type) {
    case TELNET_EV_DATA:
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
