/*
 * Stands between accepted sockets and the threads that answer requests. Admit counts each socket
 * per peer address and in total, then hands it to one polling thread that reads request heads
 * without blocking. Once a whole head has arrived, the poller checks its size and Content-Length
 * and queues the connection for the worker threads; a connection that misses its deadline is
 * closed instead. A worker runs serve over a ConnectionStream that replays the bytes already
 * buffered and then reads the socket. A connection kept alive goes back to the poller with its
 * leftover bytes, and Stop wakes both sides.
 */
#include "connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::host {

namespace {

using Clock = std::chrono::steady_clock;

// One client socket as it moves between the poller and the workers; only one thread owns it at a
// time, through the ConnectionPtr that holds it.
struct Connection {
  int fd = -1;
  std::string peer;       // the client's address, what the connections are counted by
  std::string buffer;     // received, not yet read by a request
  size_t consumed = 0;    // of buffer, read by the request being served
  Clock::time_point waiting_since;             // for its next request
  std::optional<Clock::time_point> first_byte;  // of the head being received
  size_t served = 0;
};
using ConnectionPtr = std::unique_ptr<Connection>;

// For a family other than IPv4 or IPv6, port is left untouched and ip becomes empty, since text
// starts zeroed.
void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// When getpeername fails, ip and port keep whatever the caller passed in.
void PeerOf(int fd, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressText(address, ip, port);
}

void LocalOf(int fd, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressText(address, ip, port);
}

// An answer of the gate's own, for a connection it closes: sent without waiting (a
// few hundred bytes fit any socket's buffer), then the connection is closed. What
// the client sent and nobody read is drained first, so the close does not become a
// reset that could discard the answer before the client reads it.
void AnswerAndClose(int fd, int status, const char* reason, const std::string& message) {
  // The body has the same {"error": ...} shape as every other error answer, and the head says
  // Connection: close because the socket is closed right after.
  const std::string body = "{\"error\":\"" + message + "\"}";
  const std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store"
                               "\r\n\r\n" +
                               body;
  // MSG_DONTWAIT keeps the poller from blocking on a full buffer, and MSG_NOSIGNAL keeps a
  // vanished peer from raising SIGPIPE; a failed send is ignored.
  static_cast<void>(::send(fd, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  // The drain is bounded: at most 16 reads of 4096 bytes (64 KiB), stopping at the first empty or
  // failed read, so a client that keeps sending cannot hold the caller.
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(fd);
}

// Where a request's head ends (just past its empty line), if it has arrived.
std::optional<size_t> HeadEnd(std::string_view data) {
  // Accepts CRLF or bare LF line ends. For "GET / HTTP/1.1\r\nHost: x\r\n\r\n" the '\n' after
  // "x\r" is followed by "\r\n", so the result is the full length. For "A\n\nB" the first '\n' is
  // at 1 and the next byte is '\n', so the result is 3.
  for (size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
    if (data.substr(i + 1, 2) == "\r\n") return i + 3;
    if (data.substr(i + 1, 1) == "\n") return i + 2;
  }
  return std::nullopt;
}

// A request's stream for the library: the bytes the gate received first, then the
// socket, every wait bounded by the request's time and one read's time.
class ConnectionStream : public httplib::Stream {
 public:
  // The deadline starts when the stream is built, so requestTime covers reading this request's
  // body and writing its answer.
  ConnectionStream(Connection& connection, const ConnectionGate::Limits& limits)
      : c_(connection), limits_(limits), deadline_(Clock::now() + limits.requestTime) {}

  using httplib::Stream::write;

  bool is_readable() const override { return c_.consumed < c_.buffer.size() || Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }

  // Buffered bytes come first, up to size per call; only when they are used up is the socket read.
  // Because Admit made the socket non-blocking, EAGAIN leads to a bounded Wait; a return of 0
  // means the peer closed its side.
  ssize_t read(char* ptr, size_t size) override {
    if (c_.consumed < c_.buffer.size()) {
      const size_t n = std::min(size, c_.buffer.size() - c_.consumed);
      std::memcpy(ptr, c_.buffer.data() + c_.consumed, n);
      c_.consumed += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      const ssize_t n = ::recv(c_.fd, ptr, size, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLIN)) return -1;
    }
  }

  // May send fewer than size bytes; the short count is returned to the library.
  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { PeerOf(c_.fd, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { LocalOf(c_.fd, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  // Each poll lasts at most readTime and never much past the deadline, so one quiet stretch of
  // readTime ends the wait with false. The +1 ms keeps a remainder under a millisecond (truncated
  // to 0) from becoming a zero-timeout poll that spins. Example: 0.4 ms left gives a 1 ms poll,
  // after which now >= deadline.
  bool Wait(short events) const {
    for (;;) {
      const auto now = Clock::now();
      if (now >= deadline_) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
      const auto wait = std::min(left + std::chrono::milliseconds(1), limits_.readTime);
      pollfd waiting{c_.fd, events, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(wait.count()));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0;
    }
  }

  Connection& c_;
  const ConnectionGate::Limits& limits_;
  Clock::time_point deadline_;
};

}  // namespace

// The mutex guards stopping, arriving, ready, per_client and total; the poller's own waiting list
// is touched only by its thread.
struct ConnectionGate::Impl {
  Limits limits;
  ServeRequest serve;
  std::mutex mutex;
  std::condition_variable work;
  bool stopping = false;
  std::vector<ConnectionPtr> arriving;  // admitted or given back: for the polling thread
  std::deque<ConnectionPtr> ready;      // a complete head each: for the workers
  // Entries are erased when they reach zero, so the map holds only peers with open connections.
  std::map<std::string, size_t> per_client;
  size_t total = 0;
  int wake_fd = -1;
  std::thread poller;
  std::vector<std::thread> workers;

  // Adds to the eventfd's counter so the poller's poll returns; PollLoop reads the counter back to
  // zero.
  void Wake() const {
    const uint64_t one = 1;
    static_cast<void>(::write(wake_fd, &one, sizeof one));
  }

  // Closes a counted connection, with an answer when one is given.
  void Close(ConnectionPtr connection, int status = 0, const char* reason = nullptr, const std::string& message = {}) {
    if (status != 0) {
      AnswerAndClose(connection->fd, status, reason, message);
    } else {
      ::close(connection->fd);
    }
    std::lock_guard lock(mutex);
    --total;
    auto it = per_client.find(connection->peer);
    if (it != per_client.end() && --it->second == 0) per_client.erase(it);
  }

  // Example with the defaults: a connection waiting since t is due at t+5 s; once its first byte
  // came at u, it is due at u+10 s.
  Clock::time_point Deadline(const Connection& c) const {
    return c.first_byte ? *c.first_byte + limits.headTime : c.waiting_since + limits.idleTime;
  }

  // Hands a connection whose head is whole to the workers, or refuses it; false while
  // its head is still coming.
  bool Settle(ConnectionPtr& connection) {
    const std::string_view data(connection->buffer);
    const auto end = HeadEnd(data);
    if (!end) {
      if (data.size() <= limits.largestHead) return false;
    }
    if (!end || *end > limits.largestHead) {
      Close(std::move(connection), 431, "Request Header Fields Too Large", "The request's head is too large.");
      return true;
    }
    if (!ContentLengthIsSound(data.substr(0, *end))) {
      Close(std::move(connection), 400, "Bad Request", "The request's Content-Length is not a length.");
      return true;
    }
    {
      std::lock_guard lock(mutex);
      ready.push_back(std::move(connection));
    }
    work.notify_one();
    return true;
  }

  // Reads what has arrived; false when the client has gone without a whole head (a
  // client that sent its request and then closed its side is still answered).
  bool Receive(Connection& c) const {
    char chunk[16384];
    while (c.buffer.size() <= limits.largestHead) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        if (!c.first_byte) c.first_byte = Clock::now();
        c.buffer.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return n == 0 && HeadEnd(c.buffer).has_value();
    }
    return true;
  }

  // Each round takes new arrivals, settles whole heads, then polls the eventfd in slot 0 and every
  // waiting socket. The poll ends at the earliest deadline, capped at 1 s, plus 1 ms. A poll
  // failure other than EINTR sleeps 10 ms so the loop does not spin.
  void PollLoop() {
    std::vector<ConnectionPtr> waiting;
    std::vector<pollfd> polled;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        for (auto& c : arriving) waiting.push_back(std::move(c));
        arriving.clear();
      }
      // Heads that are whole already: pipelined behind the last request, or arrived
      // in the last poll.
      for (auto& c : waiting) {
        if (Settle(c)) c.reset();
      }
      std::erase(waiting, nullptr);

      auto now = Clock::now();
      auto next = now + std::chrono::seconds(1);
      polled.assign(1, pollfd{wake_fd, POLLIN, 0});
      for (const auto& c : waiting) {
        next = std::min(next, Deadline(*c));
        polled.push_back(pollfd{c->fd, POLLIN, 0});
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(wait, 0))) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (polled[0].revents != 0) {
        uint64_t count = 0;
        static_cast<void>(::read(wake_fd, &count, sizeof count));
      }
      // The index is offset by one because polled[0] is the eventfd; waiting does not change
      // between building polled and this loop.
      for (size_t i = 0; i < waiting.size(); ++i) {
        if (polled[i + 1].revents == 0) continue;
        if (!Receive(*waiting[i])) {
          Close(std::move(waiting[i]));
        }
      }
      std::erase(waiting, nullptr);
      now = Clock::now();
      // A whole head past its deadline stays and is settled at the top of the next round.
      for (auto& c : waiting) {
        if (now < Deadline(*c)) continue;
        // A head still coming gets a word; a connection that said nothing is closed.
        if (!c->buffer.empty() && !HeadEnd(c->buffer)) {
          Close(std::move(c), 408, "Request Timeout", "The request's head did not arrive in time.");
        } else if (c->buffer.empty()) {
          Close(std::move(c));
        }
      }
      std::erase(waiting, nullptr);
    }
    // Connections still waiting at stop are closed without an answer.
    for (auto& c : waiting) Close(std::move(c));
  }

  // A stopping worker still drains ready and returns only once the queue is empty. Example: with
  // requestsPerConnection 100, the 100th request on a connection is served with last set.
  void WorkLoop() {
    for (;;) {
      ConnectionPtr c;
      {
        std::unique_lock lock(mutex);
        work.wait(lock, [&] { return stopping || !ready.empty(); });
        if (ready.empty()) return;
        c = std::move(ready.front());
        ready.pop_front();
      }
      bool keep = false;
      {
        // The stream holds a reference to the connection, so it is scoped to end before the
        // connection can be closed.
        ConnectionStream stream(*c, limits);
        ++c->served;
        bool last = c->served >= limits.requestsPerConnection;
        {
          std::lock_guard lock(mutex);
          last = last || stopping;
        }
        bool closed = false;
        keep = serve(stream, last, closed) && !closed && !last;
      }
      if (!keep) {
        Close(std::move(c));
        continue;
      }
      // Bytes past consumed belong to a pipelined next request. Setting first_byte to now puts
      // that request under headTime instead of idleTime.
      c->buffer.erase(0, c->consumed);
      c->consumed = 0;
      c->waiting_since = Clock::now();
      c->first_byte.reset();
      if (!c->buffer.empty()) c->first_byte = c->waiting_since;
      {
        std::lock_guard lock(mutex);
        if (!stopping) {
          arriving.push_back(std::move(c));
        }
      }
      // c is still set only when stopping kept it from being handed back; otherwise the poller is
      // woken to pick it up.
      if (c) {
        Close(std::move(c));
      } else {
        Wake();
      }
    }
  }
};

// The eventfd is non-blocking so draining it never stalls the poller. At least one worker starts
// even when limits.workers is 0. The threads hold a raw Impl pointer, which outlives them because
// the destructor joins them first.
ConnectionGate::ConnectionGate(Limits limits, ServeRequest serve) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->serve = std::move(serve);
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  impl_->poller = std::thread([impl = impl_.get()] { impl->PollLoop(); });
  for (size_t i = 0; i < std::max<size_t>(limits.workers, 1); ++i) {
    impl_->workers.emplace_back([impl = impl_.get()] { impl->WorkLoop(); });
  }
}

// Sockets left in ready or arriving are closed without an answer, and their counts are dropped
// along with Impl.
ConnectionGate::~ConnectionGate() {
  Stop();
  impl_->poller.join();
  for (auto& worker : impl_->workers) worker.join();
  for (auto& c : impl_->ready) ::close(c->fd);
  for (auto& c : impl_->arriving) ::close(c->fd);
  ::close(impl_->wake_fd);
}

// The socket is made non-blocking before it is shared, which Receive and ConnectionStream rely on
// to get EAGAIN instead of blocking.
void ConnectionGate::Admit(int socket) {
  auto connection = std::make_unique<Connection>();
  connection->fd = socket;
  int port = 0;
  PeerOf(socket, connection->peer, port);
  connection->waiting_since = Clock::now();
  const int flags = ::fcntl(socket, F_GETFL, 0);
  ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  {
    std::unique_lock lock(impl_->mutex);
    if (impl_->stopping) {
      lock.unlock();
      ::close(socket);
      return;
    }
    const auto it = impl_->per_client.find(connection->peer);
    const size_t mine = it == impl_->per_client.end() ? 0 : it->second;
    // A refused socket was never counted, so it goes to AnswerAndClose directly rather than Close.
    // Example: a peer that already holds 100 connections gets 503.
    if (impl_->total >= impl_->limits.connections || mine >= impl_->limits.connectionsPerClient) {
      lock.unlock();
      AnswerAndClose(socket, 503, "Service Unavailable", "Too many connections are open; close some and try again.");
      return;
    }
    ++impl_->total;
    ++impl_->per_client[connection->peer];
    impl_->arriving.push_back(std::move(connection));
  }
  impl_->Wake();
}

// May run more than once, as the destructor calls it again. It wakes the poller through the
// eventfd and every worker through the condition variable.
void ConnectionGate::Stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->Wake();
  impl_->work.notify_all();
}

// The request line is skipped and header names are matched case-insensitively against the
// lowercase kName. A head with no Content-Length passes. Repeated headers must match as text after
// trimming: "12" and "12" pass, while "5" and "05" are refused.
bool ConnectionGate::ContentLengthIsSound(std::string_view head) {
  std::optional<std::string_view> length;
  bool first_line = true;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first_line) {
      first_line = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    constexpr std::string_view kName = "content-length";
    const std::string_view name = line.substr(0, colon);
    const bool match = name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
                         return std::tolower(static_cast<unsigned char>(a)) == b;
                       });
    if (!match) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // 18 digits stay below 2^63 whatever they are.
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return false;
    }
    if (length && *length != value) return false;
    length = value;
  }
  return true;
}

}  // namespace velmora::host
