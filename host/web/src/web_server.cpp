#include "velmora/host/web/web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "connection_gate.h"
#include "page_assets.h"
#include "velmora/framework/error.h"
#include "velmora/host/render/drawing_rules.h"
#include "velmora/host/web/web_workspace.h"

namespace velmora::host {

namespace {

// The page loads only what this server sends: its own scripts and styles, no inline
// code, no frames, no other origin. uPlot styles its elements through the CSSOM,
// which the policy allows.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void SendJson(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& message) {
  SendJson(response, status, {{"error", message}});
}

// Compares in a time that does not depend on where the texts differ.
bool SameToken(const std::string& given, const std::string& token) {
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

// The library listens with a backlog of five, so a burst of connections (a page
// opens several at once, a busy client more) overflows it and the kernel drops or
// resets the rest. Listening again on the same socket only lengthens its queue; the
// socket is found as the one of this process that listens on `port`.
void LengthenListenQueue(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
    int bound = -1;
    if (address.ss_family == AF_INET) bound = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    if (bound == port) ::listen(fd, SOMAXCONN);
  }
}

// Listens with SO_REUSEADDR alone: a restarted server takes its port back from
// connections still closing, but a port another server listens on stays refused
// (the library's default adds SO_REUSEPORT, with which a second server on the same
// port started silently and the kernel shared the connections between the two).
void ListenOptions(socket_t socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why `address`:`port` cannot be listened on, found by trying it: the library only
// says that it could not.
std::string WhyNotListening(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return "'" + address + "' is not an address of this machine";
  }
  std::string why = "the port is not allowed";
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd >= 0) {
    ListenOptions(fd);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
      const int error = errno;
      if (error == EADDRINUSE) {
        why = "port " + std::to_string(port) + " is in use";
      } else if (error == EADDRNOTAVAIL) {
        why = "'" + address + "' is not an address of this machine";
      } else if (error == EACCES) {
        why = "port " + std::to_string(port) + " is not allowed";
      } else {
        why = std::strerror(error);
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return why;
}

// The library's server, whose accepted connections go to the gate: no thread waits
// for a client's slow head (connection_gate.h).
class GatedServer : public httplib::Server {
 public:
  void Gate(ConnectionGate* gate) { gate_ = gate; }
  bool ServeRequest(httplib::Stream& stream, bool close, bool& closed) {
    return process_request(stream, close, closed, [](httplib::Request&) {});
  }

 private:
  bool process_and_close_socket(socket_t socket) override {
    gate_->Admit(socket);
    return true;
  }
  ConnectionGate* gate_ = nullptr;
};

}  // namespace

struct WebServer::Impl {
  WebWorkspace& workspace;
  Options options;
  GatedServer server;
  int port = 0;
  std::unique_ptr<ConnectionGate> gate;

  Impl(WebWorkspace& w, Options o) : workspace(w), options(std::move(o)) {}

  // Requests that change something (POST) come from the page itself or from no page
  // at all (a script of the user's that holds the token): a page of another site
  // that learned the token is still refused.
  bool OriginFits(const httplib::Request& request) const {
    if (request.method == "GET" || request.method == "HEAD") return true;
    if (!request.has_header("Origin")) return true;
    return request.get_header_value("Origin") == "http://" + request.get_header_value("Host");
  }

  bool HostHeaderFits(const httplib::Request& request) const {
    if (options.allowRemote) return true;
    // A page of another site that resolves its own name to 127.0.0.1 sends its own
    // name here; only the loopback names reach the workspace.
    const std::string host = request.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
      if (host == std::string(name) + suffix) return true;
    }
    return false;
  }

  void Routes();
};

void WebServer::Impl::Routes() {
  server.set_payload_max_length(options.largestBody);
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
    // The token travels in the page's address: never hand it on to another site.
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    if (!HostHeaderFits(request)) {
      SendError(response, 421, "This server answers requests to its loopback address only.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!OriginFits(request)) {
      SendError(response, 403, "Requests from another site's page are refused.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path.rfind("/api/", 0) == 0) {
      std::string given = request.get_header_value("X-Velmora-Token");
      if (given.empty()) given = request.get_param_value("token");
      if (!SameToken(given, options.token)) {
        SendError(response, 401, "A valid token is required: open the address the server printed at start.");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    std::string message = "The request failed.";
    if (response.status == 404) message = "There is nothing at this address.";
    if (response.status == 413) message = "The request is too large.";
    if (response.status == 400) message = "The request is malformed.";
    SendError(response, response.status, message);
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
    std::string message = "The server failed on this request.";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    SendError(response, 500, message);
  });

  auto page = [](const std::string& name) {
    return [name](const httplib::Request&, httplib::Response& response) {
      const PageAsset* asset = FindPageAsset(name);
      if (asset == nullptr) {
        SendError(response, 404, "There is nothing at this address.");
        return;
      }
      response.set_header("Content-Security-Policy", kContentSecurityPolicy);
      response.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->type);
    };
  };
  server.Get("/", page("index.html"));
  server.Get(R"(/assets/([A-Za-z0-9_.\-]+))", [page](const httplib::Request& request, httplib::Response& response) {
    page(request.matches[1].str())(request, response);
  });

  server.Get("/api/workspace", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(workspace.WorkspaceJson(), "application/json");
  });
  // The rules the charts are drawn by, those of the pictures; the same for the life
  // of the server, so the page reads them once.
  server.Get("/api/drawing-rules", [](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, DrawingRulesJson());
  });
  server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, workspace.State());
  });
  server.Get("/api/scripts", [this](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, {{"scripts", workspace.Scripts()}});
  });
  server.Post("/api/action", [this](const httplib::Request& request, httplib::Response& response) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
      SendError(response, 400, "The action is not JSON.");
      return;
    }
    const WebReply reply = workspace.Act(body);
    SendJson(response, reply.status, reply.body);
  });
  server.Post("/api/cancel", [this](const httplib::Request&, httplib::Response& response) {
    const WebReply reply = workspace.CancelProgress();
    SendJson(response, reply.status, reply.body);
  });
  server.Get("/api/session", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(workspace.SessionText(), "text/plain; charset=utf-8");
  });
  server.Post("/api/session", [this](const httplib::Request& request, httplib::Response& response) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string() ||
        (body.contains("replace") && !body["replace"].is_boolean())) {
      SendError(response, 400, "Saving a session takes {\"name\": \"file name\"} (and \"replace\": true to replace one).");
      return;
    }
    const WebReply reply = workspace.SaveSession(body["name"].get<std::string>(), body.value("replace", false));
    SendJson(response, reply.status, reply.body);
  });
  server.Get("/api/files", [this](const httplib::Request& request, httplib::Response& response) {
    const WebReply reply = workspace.ListFolder(request.get_param_value("folder"));
    SendJson(response, reply.status, reply.body);
  });
  // What the page reads after each action: the layout, then only the panes whose key
  // it has not seen.
  server.Get("/api/layout", [this](const httplib::Request&, httplib::Response& response) {
    SendJson(response, 200, workspace.Layout());
  });
  server.Get("/api/pane", [this](const httplib::Request& request, httplib::Response& response) {
    const auto text = workspace.PaneJson(request.get_param_value("key"));
    if (!text) {
      SendError(response, 404, "No pane shown now has this key.");
      return;
    }
    response.set_content(*text, "application/json");
  });
  server.Get("/api/panes", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_content(workspace.PanesJson(request.get_param_value("keys")), "application/json");
  });
  // A pane's picture, as `velmora play` draws it.
  server.Get("/api/render", [this](const httplib::Request& request, httplib::Response& response) {
    const auto number = [&](const char* name) {
      const std::string text = request.get_param_value(name);
      int value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      return ec == std::errc() && end == text.data() + text.size() ? value : -1;
    };
    const WebPicture picture = workspace.RenderPane(number("document"), number("pane"), request.get_param_value("format"));
    response.status = picture.status;
    response.set_content(picture.bytes, picture.type);
  });
  server.Post("/api/undo", [this](const httplib::Request&, httplib::Response& response) {
    const WebReply reply = workspace.Undo();
    SendJson(response, reply.status, reply.body);
  });
}

namespace {

// "ADDRESS:PORT", an IPv6 address in brackets.
std::string HostAndPort(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

bool WebServer::IsLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "localhost" || address == "::1";
}

std::string WebServer::RandomToken() {
  std::random_device source;  // the system's random source
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {  // 128 bits
    uint32_t word = source();
    for (int j = 0; j < 4; ++j) {
      token += kDigits[word & 0xF];
      token += kDigits[(word >> 4) & 0xF];
      word >>= 8;
    }
  }
  return token;
}

WebServer::WebServer(WebWorkspace& workspace, Options options) {
  if (!IsLoopback(options.address) && !options.allowRemote) {
    throw Error(err::kInvalidCall, "The web workspace listens on the loopback address only; '" + options.address +
                                       "' needs --allow-remote, said on purpose.");
  }
  if (options.port < 0 || options.port > 65535) {
    throw Error(err::kInvalidCall, "The port " + std::to_string(options.port) + " is not between 0 and 65535.");
  }
  if (options.token.empty()) options.token = RandomToken();
  impl_ = std::make_unique<Impl>(workspace, std::move(options));
  impl_->Routes();
  const ConnectionLimits& limits = impl_->options.limits;
  auto& server = impl_->server;
  // What the library says in its Keep-Alive header is what the gate does.
  server.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idleTime).count());
  server.set_keep_alive_max_count(limits.requestsPerConnection);
  server.set_socket_options(ListenOptions);
  impl_->gate = std::make_unique<ConnectionGate>(
      limits, [&server](httplib::Stream& stream, bool close, bool& closed) {
        return server.ServeRequest(stream, close, closed);
      });
  server.Gate(impl_->gate.get());
  const std::string bind = impl_->options.address == "localhost" ? "127.0.0.1" : impl_->options.address;
  if (impl_->options.port == 0) {
    impl_->port = server.bind_to_any_port(bind);
  } else if (server.bind_to_port(bind, impl_->options.port)) {
    impl_->port = impl_->options.port;
  }
  if (impl_->port <= 0) {
    throw Error(70, "Cannot listen on " + HostAndPort(bind, impl_->options.port) + ": " +
                        WhyNotListening(bind, impl_->options.port) + ".");
  }
  LengthenListenQueue(impl_->port);
}

WebServer::~WebServer() {
  Stop();
  // The gate's threads end before the server they serve requests of.
  if (impl_) impl_->gate.reset();
}

int WebServer::port() const noexcept { return impl_->port; }
const std::string& WebServer::token() const noexcept { return impl_->options.token; }

std::string WebServer::url() const {
  const std::string& address = impl_->options.address;
  const std::string host = address == "localhost" ? "127.0.0.1" : address;
  return "http://" + HostAndPort(host, impl_->port) + "/?token=" + impl_->options.token;
}

void WebServer::Serve() { impl_->server.listen_after_bind(); }

void WebServer::Stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->gate) impl_->gate->Stop();
}

}  // namespace velmora::host
