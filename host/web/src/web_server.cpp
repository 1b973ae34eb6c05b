#include "velmora/host/web/web_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <random>

#include <nlohmann/json.hpp>

#include "page_assets.h"
#include "velmora/framework/error.h"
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

}  // namespace

struct WebServer::Impl {
  WebWorkspace& workspace;
  Options options;
  httplib::Server server;
  int port = 0;

  Impl(WebWorkspace& w, Options o) : workspace(w), options(std::move(o)) {}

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
    if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string()) {
      SendError(response, 400, "Saving a session takes {\"name\": \"file name\"}.");
      return;
    }
    const WebReply reply = workspace.SaveSession(body["name"].get<std::string>());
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
  const std::string bind = impl_->options.address == "localhost" ? "127.0.0.1" : impl_->options.address;
  if (impl_->options.port == 0) {
    impl_->port = impl_->server.bind_to_any_port(bind);
  } else if (impl_->server.bind_to_port(bind, impl_->options.port)) {
    impl_->port = impl_->options.port;
  }
  if (impl_->port <= 0) {
    throw Error(70, "Permission denied: cannot listen on " + bind + ":" + std::to_string(impl_->options.port) +
                        " (the port is taken or not allowed).");
  }
  LengthenListenQueue(impl_->port);
}

WebServer::~WebServer() { Stop(); }

int WebServer::port() const noexcept { return impl_->port; }
const std::string& WebServer::token() const noexcept { return impl_->options.token; }

std::string WebServer::url() const {
  const std::string host = IsLoopback(impl_->options.address) ? "127.0.0.1" : impl_->options.address;
  return "http://" + host + ":" + std::to_string(impl_->port) + "/?token=" + impl_->options.token;
}

void WebServer::Serve() { impl_->server.listen_after_bind(); }

void WebServer::Stop() {
  if (impl_) impl_->server.stop();
}

}  // namespace velmora::host
