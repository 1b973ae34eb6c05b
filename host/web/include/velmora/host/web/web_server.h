#pragma once
// The HTTP side of the web workspace: the page and the JSON API of a WebWorkspace.
//
//   GET  /                     the page (with a strict Content-Security-Policy)
//   GET  /assets/NAME          its scripts and styles, built into the program
//   GET  /api/workspace        what workspace.json holds
//   GET  /api/state            busy, the open dialog, the progress window
//   GET  /api/scripts          the Script menu
//   POST /api/action           {"words": [...]}: one session line's action
//   POST /api/cancel           the progress window's Cancel
//   GET  /api/session          the session recorded so far (text)
//   POST /api/session          {"name": "..."}: saves it into the working folder
//   GET  /api/files?folder=F   a folder of the user's, for the page's file dialogs
//
// Every /api/ request carries the token the server printed at start (header
// "X-Velmora-Token", or "token" in the query); without it the answer is 401. Request
// bodies are bounded (413 beyond), the Host header must name the loopback address
// the server listens on, a POST that carries an Origin must carry the page's own
// (403 otherwise), and every error is a JSON {"error": "..."}. Connections hold no
// thread until a request's head has arrived, within bounded times (connection_gate.h).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace velmora::host {

class WebWorkspace;

// What a connection may take of the server (connection_gate.h): a client that sends
// slowly, or nothing, or opens many connections, holds none of the threads that
// answer the page.
struct ConnectionLimits {
  std::chrono::milliseconds idleTime{std::chrono::seconds(5)};   // without a byte, before a request
  std::chrono::milliseconds headTime{std::chrono::seconds(10)};  // from a head's first byte to its end
  std::chrono::milliseconds requestTime{std::chrono::seconds(60)};  // reading a body and answering
  std::chrono::milliseconds readTime{std::chrono::seconds(5)};      // one read or write of a request
  size_t connectionsPerClient = 100;  // per peer address
  size_t connections = 400;
  size_t largestHead = 64 * 1024;
  size_t workers = 8;
  size_t requestsPerConnection = 100;
};

class WebServer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 0;  // 0: any free port
    // Listening on anything but the loopback address needs this, said on purpose by
    // the user: anyone who can reach the port and learns the token works as the user.
    bool allowRemote = false;
    std::string token;  // empty: a fresh random one
    size_t largestBody = 1 << 20;
    ConnectionLimits limits;
  };

  // Binds the port. Raises 5 for an address other than loopback without
  // allowRemote, and 70 when the port cannot be bound, saying why ("port P is in
  // use": a second server on a port is refused, never shares it).
  WebServer(WebWorkspace& workspace, Options options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int port() const noexcept;
  const std::string& token() const noexcept;
  // "http://127.0.0.1:PORT/?token=..." ("http://[::1]:PORT/..." on IPv6): what the
  // user opens.
  std::string url() const;

  // Serves until Stop (from another thread or a signal handler's thread).
  void Serve();
  void Stop();

  // A fresh token: 32 hexadecimal digits from the system's random source.
  static std::string RandomToken();
  static bool IsLoopback(const std::string& address);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::host
