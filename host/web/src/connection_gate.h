#pragma once
// The connections of the web workspace's server, before and between their requests.
//
// The HTTP library gives each connection a thread of a small pool for as long as the
// connection lasts, and waits for a request's head a read at a time: eight local
// connections that send a byte every few seconds held every thread, and the page got
// no answer while they lasted. Here a connection holds no thread until its request's
// head (request line and headers) has arrived whole: one thread polls every waiting
// connection, and a pool of workers only ever serves complete heads. On the way:
// - a head must be complete within `headTime` of its first byte (408 otherwise), and a
//   connection that sends nothing for `idleTime` (a new one, or one kept alive
//   between requests) is closed;
// - a client (a peer address) keeps at most `connectionsPerClient` connections, and
//   the server at most `connections`; beyond, the connection is answered 503 and
//   closed;
// - a head whose Content-Length is not one plain decimal number (negative, signed,
//   not a number, beyond 64 bits, given twice with two values) is answered 400 at
//   once: the library would otherwise wait for a body of a length it misread.
// A worker reads the body and answers within `requestTime`, then gives the connection
// back to the gate for its next request.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "velmora/host/web/web_server.h"

namespace velmora::host {

class ConnectionGate {
 public:
  using Limits = ConnectionLimits;

  // Serves one request whose head is complete on `stream`; `close` asks the answer to
  // close the connection, `closed` says it did. False: the connection is done.
  using ServeRequest = std::function<bool(httplib::Stream& stream, bool close, bool& closed)>;

  ConnectionGate(Limits limits, ServeRequest serve);
  ~ConnectionGate();  // Stop, then waits for the threads
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Takes an accepted socket (closes it when the gate is stopped or full).
  void Admit(int socket);
  // Closes every waiting connection; requests being served finish first.
  void Stop();

  // Whether a head's Content-Length values are acceptable: none, or one plain decimal
  // number of at most 18 digits (given once, or repeated with the same value).
  static bool ContentLengthIsSound(std::string_view head);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::host
