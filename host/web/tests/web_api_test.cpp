// The web workspace's API as a client meets it: a real server on loopback, the real
// plug-ins, the real DDA run. The browser tests (browser_tests/) go the page's way;
// these cover what a page never sends: missing tokens, bad verbs, huge numbers,
// climbing paths, oversized and floods of requests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "page_assets.h"
#include "velmora/framework/error.h"
#include "velmora/framework/number_locale.h"
#include "velmora/framework/numbers.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/session.h"
#include "velmora/host/ui/session_verbs.h"
#include "velmora/host/web/web_server.h"
#include "velmora/host/web/web_workspace.h"

namespace velmora::host {
namespace {

// Spelled without "..": the workspace refuses paths that climb.
const std::string kDataDir = std::filesystem::weakly_canonical(VELMORA_DATA_DIR).string();
const std::string kRun = kDataDir + "/qexactive_dda_metabolomics.mzML";

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A server of its own for each test: private home, a fresh working folder, the
// bundled data's folder as one of the user's.
class WebApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    working_ = std::filesystem::path(home_.path()) / "work";
    std::filesystem::create_directories(working_);
    WebWorkspace::Options options;
    options.workingFolder = working_;
    options.extraFolders = {kDataDir};
    options.pluginFolder = plugins_;
    options.replyWait = reply_wait_;
    workspace_ = std::make_unique<WebWorkspace>(options);
    server_ = std::make_unique<WebServer>(*workspace_, WebServer::Options{});
    serving_ = std::thread([this] { server_->Serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_default_headers({{"X-Velmora-Token", server_->token()}});
    client_->set_read_timeout(std::chrono::seconds(60));
  }
  void TearDown() override {
    server_->Stop();
    serving_.join();
    server_.reset();
    workspace_.reset();
  }

  // POST /api/action with these words; the reply's status and body.
  std::pair<int, nlohmann::json> Act(std::vector<std::string> words, bool shift = false, bool ctrl = false) {
    nlohmann::json body = {{"words", words}};
    if (shift) body["shift"] = true;
    if (ctrl) body["ctrl"] = true;
    auto result = client_->Post("/api/action", body.dump(), "application/json");
    if (!result) return {0, nullptr};
    return {result->status, nlohmann::json::parse(result->body, nullptr, false)};
  }
  nlohmann::json ActOk(std::vector<std::string> words) {
    auto [status, body] = Act(words);
    EXPECT_EQ(status, 200) << body.dump();
    return body;
  }
  std::string Workspace() {
    auto result = client_->Get("/api/workspace");
    return result ? result->body : std::string();
  }
  // The state once the host waits for the user again (after long work, answered 202).
  nlohmann::json Settled() {
    for (int i = 0; i < 1200; ++i) {
      auto state = nlohmann::json::parse(client_->Get("/api/state")->body);
      if (!state["busy"].get<bool>()) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the host never settled";
    return nullptr;
  }
  // Saves the recorded session in the working folder and gives its path.
  std::filesystem::path SaveSession(const std::string& name) {
    auto saved = client_->Post("/api/session", nlohmann::json({{"name", name}}).dump(), "application/json");
    EXPECT_EQ(saved->status, 200) << saved->body;
    return working_ / (name + ".session");
  }

  // Numbers are typed into the dialogs the way a user of a '.' locale types them.
  const ScopedDecimalSeparator dot_{'.'};
  std::filesystem::path plugins_ = VELMORA_PLUGIN_DIR;
  std::chrono::milliseconds reply_wait_{std::chrono::seconds(5)};
  ScopedVelmoraHome home_;
  std::filesystem::path working_;
  std::unique_ptr<WebWorkspace> workspace_;
  std::unique_ptr<WebServer> server_;
  std::thread serving_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(WebApiTest, EveryApiRequestNeedsTheTokenAndThePageIsLockedDown) {
  httplib::Client anonymous("127.0.0.1", server_->port());
  for (const char* path : {"/api/workspace", "/api/state", "/api/session", "/api/files", "/api/layout", "/api/drawing-rules",
                           "/api/pane?key=0", "/api/render?document=1&pane=1&format=png"}) {
    auto without = anonymous.Get(path);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401) << path;
    EXPECT_TRUE(nlohmann::json::parse(without->body).contains("error"));
    const char* join = std::string(path).find('?') == std::string::npos ? "?" : "&";
    auto wrong = anonymous.Get(std::string(path) + join + "token=" + std::string(server_->token().size(), '0'));
    EXPECT_EQ(wrong->status, 401) << path;
  }
  auto refused = anonymous.Post("/api/action", R"({"words":["open","x"]})", "application/json");
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(anonymous.Get("/api/state?token=" + server_->token())->status, 200);

  // Another site's name resolved to loopback does not reach the workspace.
  auto rebound = client_->Get("/api/state", {{"Host", "attacker.example:" + std::to_string(server_->port())}});
  EXPECT_EQ(rebound->status, 421);

  auto page = anonymous.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  // Nothing of the page comes from another site.
  for (const char* asset : {"index.html", "app.js"}) {
    const PageAsset* a = FindPageAsset(asset);
    ASSERT_NE(a, nullptr) << asset;
    const std::string text(reinterpret_cast<const char*>(a->data), a->size);
    EXPECT_EQ(text.find("http://"), std::string::npos) << asset;
    EXPECT_EQ(text.find("https://"), std::string::npos) << asset;
  }
  EXPECT_EQ(anonymous.Get("/assets/../../etc/passwd")->status, 404);
}

TEST_F(WebApiTest, PanesComeByKeyPicturesFromTheServerAndUndoPlaysTheSessionAgain) {
  ActOk({"open", kRun});
  ActOk({"xic", "355.258", "355.268"});
  const auto layout = [&] { return nlohmann::json::parse(client_->Get("/api/layout")->body); };
  const auto keys = [&] {
    std::vector<std::string> k;
    const auto now = layout();
    for (const auto& pane : now["documents"][0]["panes"]) k.push_back(pane["key"]);
    return k;
  };
  // A pane by its key is the pane of workspace.json.
  const auto before = keys();
  ASSERT_EQ(before.size(), 2u) << layout().dump();
  const auto whole = nlohmann::json::parse(Workspace());
  EXPECT_EQ(nlohmann::json::parse(client_->Get("/api/pane?key=" + before[1])->body), whole["documents"][0]["panes"][1]);
  // A selection on the XIC changes its key only; the old key is gone.
  ActOk({"select", "4.15", "4.26"});
  const auto after = keys();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(client_->Get("/api/pane?key=" + before[1])->status, 404);

  // The pane's picture as `velmora play` draws it, in both formats; bad requests refused.
  auto png = client_->Get("/api/render?document=1&pane=2&format=png");
  ASSERT_EQ(png->status, 200) << png->body;
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(png->body.substr(1, 3), "PNG");
  auto svg = client_->Get("/api/render?document=1&pane=1&format=svg");
  ASSERT_EQ(svg->status, 200);
  EXPECT_NE(svg->body.find("<svg"), std::string::npos);
  for (const auto& [query, status] : std::vector<std::pair<std::string, int>>{
           {"document=1&pane=2&format=bmp", 400}, {"document=1&pane=3&format=png", 404},
           {"document=2&pane=1&format=png", 404}, {"document=x&pane=1&format=png", 404}}) {
    auto refused = client_->Get("/api/render?" + query);
    EXPECT_EQ(refused->status, status) << query;
    EXPECT_TRUE(nlohmann::json::parse(refused->body).contains("error")) << query;
  }

  // Undo takes the selection back: the workspace is as before it, and so is the session.
  auto undone = client_->Post("/api/undo", "", "application/json");
  ASSERT_EQ(undone->status, 200) << undone->body;
  EXPECT_EQ(nlohmann::json::parse(undone->body)["undone"], "select 4.15 4.26");
  EXPECT_EQ(nlohmann::json::parse(Workspace()), whole);
  const std::string session = client_->Get("/api/session")->body;
  EXPECT_EQ(session.find("select"), std::string::npos) << session;
  // And again, down to nothing; then there is nothing to undo.
  EXPECT_EQ(client_->Post("/api/undo", "", "application/json")->status, 200);
  EXPECT_EQ(client_->Post("/api/undo", "", "application/json")->status, 200);
  EXPECT_EQ(nlohmann::json::parse(Workspace())["documents"].size(), 0u);
  EXPECT_EQ(client_->Post("/api/undo", "", "application/json")->status, 409);
}

TEST_F(WebApiTest, AClosedPaneIsRecordedAndReplays) {
  ActOk({"open", kRun});
  ActOk({"xic", "355.258", "355.268"});
  ActOk({"pane", "1"});
  ActOk({"xic", "373.269", "373.279"});  // below the TIC: TIC, 373, 355
  EXPECT_EQ(Act({"close-pane", "4"}).first, 400);
  ActOk({"close-pane", "1"});
  const auto workspace = nlohmann::json::parse(Workspace());
  const auto& document = workspace["documents"][0];
  ASSERT_EQ(document["panes"].size(), 2u);
  EXPECT_EQ(document["activePane"], 1);  // the 373 XIC stays active, one place up
  EXPECT_NE(document["panes"][0]["traces"][0]["title"].get<std::string>().find("373.269"), std::string::npos);
  const auto session = SaveSession("closed");
  EXPECT_NE(Slurp(session).find("\nclose-pane 1\n"), std::string::npos);
  PlaySessionFile(session, working_ / "replay", VELMORA_PLUGIN_DIR);
  EXPECT_EQ(nlohmann::json::parse(Slurp(working_ / "replay" / "workspace.json")), workspace);
}

// A run cut short opens (what was read is shown), and the reply and the state tell
// the page what the reader found, once: the next action says nothing of it, and an
// intact run opens without a word.
TEST_F(WebApiTest, OpeningARunCutShortTellsItsWarnings) {
  const std::string intact = kDataDir + "/lcms_ms1_centroided.mzML";
  std::string text = Slurp(intact);
  text.resize(text.size() * 6 / 10);
  const std::string cut = (working_ / "cut.mzML").string();
  std::ofstream(cut, std::ios::binary) << text;

  const auto opened = ActOk({"open", cut});
  ASSERT_TRUE(opened["warnings"].is_array()) << opened.dump();
  ASSERT_EQ(opened["warnings"].size(), 2u) << opened.dump();
  EXPECT_EQ(opened["warnings"][0].get<std::string>().rfind(cut + ": the file ends inside a spectrum", 0), 0u);
  EXPECT_EQ(opened["warnings"][1].get<std::string>().rfind(cut + ": the file is incomplete (no </mzML>)", 0), 0u);
  EXPECT_EQ(nlohmann::json::parse(client_->Get("/api/state")->body)["warnings"], opened["warnings"]);
  EXPECT_EQ(nlohmann::json::parse(Workspace())["documents"].size(), 1u);

  EXPECT_EQ(ActOk({"xic", "300", "400"})["warnings"], nlohmann::json::array());
  EXPECT_EQ(ActOk({"open", intact})["warnings"], nlohmann::json::array());
  EXPECT_EQ(nlohmann::json::parse(client_->Get("/api/state")->body)["warnings"], nlohmann::json::array());
}

// For tests of the server itself: a workspace of its own home, without data or
// plug-ins, and no server yet.
class WebServerTest : public ::testing::Test {
 protected:
  static WebWorkspace::Options Bare(const ScopedVelmoraHome& home) {
    WebWorkspace::Options options;
    options.workingFolder = home.path();
    options.pluginFolder = std::filesystem::path(home.path()) / "no_plugins";
    return options;
  }
  ScopedVelmoraHome home_;
  WebWorkspace workspace_{Bare(home_)};
};

TEST_F(WebServerTest, OnlyLoopbackUnlessAllowedOnPurpose) {
  WebServer::Options remote;
  remote.address = "0.0.0.0";
  EXPECT_THROW(WebServer(workspace_, remote), velmora::Error);
  WebServer loopback(workspace_, {});
  EXPECT_EQ(loopback.url().rfind("http://127.0.0.1:" + std::to_string(loopback.port()) + "/?token=", 0), 0u);
  EXPECT_EQ(loopback.token().size(), 32u);
  EXPECT_NE(WebServer::RandomToken(), WebServer::RandomToken());
}

TEST_F(WebApiTest, BadActionsAreRefusedInJsonAndChangeNothing) {
  ActOk({"open", kRun});
  ActOk({"select", "4.10", "4.30"});
  const std::string before = Workspace();
  const std::string session_before = workspace_->SessionText();

  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"frobnicate"}, 400, "Unknown verb"},
      {{"save", "/tmp/x"}, 400, "Unknown verb"},
      {{"xic", "195.08"}, 400, "needs more arguments"},
      {{"select", "1", "2", "3"}, 400, "too many arguments"},
      {{"clear-selections", "now"}, 400, "too many arguments"},
      {{"xic", "1e300", "1e301"}, 400, "out of range"},
      {{"zoom", "1e400", "2"}, 400, "out of range"},
      {{"pane", "99999999999999999999"}, 400, "out of range"},
      {{"select", "4.1", "four"}, 400, "not a number"},
      {{"select", "nan", "4"}, 400, "not a number"},
      {{"pane", "7"}, 400, "has 1 panes"},
      {{"open", "../../etc/passwd"}, 403, "not in one of your folders"},
      {{"open", kDataDir + "/../data/qexactive_dda_metabolomics.mzML"}, 403, "not in one of your folders"},
      {{"open", "/etc/passwd"}, 403, "not in one of your folders"},
      {{"open", "C:\\..\\..\\etc\\passwd"}, 403, "not in one of your folders"},
      {{"open", kDataDir + "/missing.mzML"}, 400, ""},
      {{"run", "NoSuchScript"}, 400, "No script 'NoSuchScript'"},
      {{"click", "Command2"}, 409, "No dialog is open"},
      {{"answer", "There", "OK"}, 409, "No dialog is open"},
      {{"file", "Open", "cancel"}, 409, "No dialog is open"},
  };
  for (const auto& c : cases) {
    auto [status, body] = Act(c.words);
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    EXPECT_EQ(status, c.status) << line << body.dump();
    ASSERT_TRUE(body.is_object() && body.contains("error")) << line;
    EXPECT_NE(body["error"].get<std::string>().find(c.says), std::string::npos) << line << body.dump();
  }

  // Bodies that are no action at all.
  for (const std::string& raw : {std::string("not json"), std::string("[]"), std::string(R"({"words":[]})"),
                                 std::string(R"({"words":[1,2]})"), std::string(R"({"words":"open"})"),
                                 std::string(R"({"words":["open","a\nb"]})"),
                                 R"({"words":["select")" + std::string(20, ',') + R"(]})",
                                 R"({"words":[")" + std::string(100000, 'x') + R"("]})"}) {
    auto result = client_->Post("/api/action", raw, "application/json");
    ASSERT_TRUE(result) << raw.substr(0, 60);
    EXPECT_EQ(result->status, 400) << raw.substr(0, 60);
    EXPECT_TRUE(nlohmann::json::parse(result->body, nullptr, false).contains("error")) << raw.substr(0, 60);
  }
  auto outside = client_->Get("/api/files?folder=/etc");
  EXPECT_EQ(outside->status, 403);
  EXPECT_EQ(client_->Post("/api/session", R"({"name":"../escape"})", "application/json")->status, 400);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home_.path()) / "escape.session"));

  EXPECT_EQ(Workspace(), before);
  EXPECT_EQ(workspace_->SessionText(), session_before);
  // And the server goes on working.
  ActOk({"select", "4.50", "4.60"});
  EXPECT_NE(Workspace(), before);
}

// The page sends session lines, and the session verbs' table decides what it may send
// and in how many words: every verb is taken or refused as its entry says, with the
// same arity and number checks as a session file (and the usage in the refusal).
TEST_F(WebApiTest, EveryVerbIsTakenOrRefusedAsTheSessionVerbTableSays) {
  const auto line = [](const SessionVerb& verb, size_t count) {
    std::vector<std::string> words{std::string(verb.name)};
    for (size_t i = 1; i < count; ++i) words.push_back(verb.IsNumberWord(i) ? "1" : "A");
    return words;
  };
  const auto reply = [&](const std::vector<std::string>& words) {
    auto [status, body] = Act(words);
    return std::to_string(status) + " " + (body.is_object() ? body.value("error", std::string()) : std::string());
  };
  for (const SessionVerb& verb : SessionVerbs()) {
    const std::string name(verb.name);
    const std::string usage(verb.usage);
    SCOPED_TRACE(name);
    // No document is open: what the page may send reaches the player (or the run, or
    // the dialogs) and is refused there, for what it asks, not for its shape.
    const std::string taken = reply(line(verb, verb.min_words));
    if (verb.page == PageUse::kNever) {
      EXPECT_EQ(taken, "400 Unknown verb '" + name + "'.");
      continue;
    }
    for (const char* shape : {"Unknown verb", "needs more arguments", "too many arguments", "is not a number"}) {
      EXPECT_EQ(taken.find(shape), std::string::npos) << taken;
    }
    if (verb.kind == VerbKind::kForm || verb.kind == VerbKind::kAnswer) {
      EXPECT_EQ(taken, "409 No dialog is open for '" + name + "'.");
    }
    if (verb.min_words > 1) {
      EXPECT_EQ(reply(line(verb, verb.min_words - 1)), "400 '" + name + "' needs more arguments: " + usage + ".");
    }
    if (verb.PageMaxWords() < 12) {
      EXPECT_EQ(reply(line(verb, verb.PageMaxWords() + 1)).rfind("400 '" + name + "' has too many arguments", 0), 0u);
    }
    for (size_t position = 1; position < 12; ++position) {
      if (!verb.IsNumberWord(position)) continue;
      auto words = line(verb, std::max(verb.min_words, position + 1));
      words[position] = "x";
      EXPECT_EQ(reply(words), "400 'x' is not a number.");
    }
  }
  EXPECT_EQ(workspace_->SessionText().find("\n", workspace_->SessionText().find('\n') + 1), std::string::npos)
      << "nothing was recorded: " << workspace_->SessionText();
}

// The descriptors open in this process.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The soft limit on open descriptors, lowered for as long as it lives.
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  bool ok() const { return ok_; }

 private:
  rlimit before_{};
  bool ok_ = false;
};

// The workspace runs for hours and refuses every damaged file a user opens: each
// refusal gives back what it took, so with only a few spare descriptors a hundred
// refused opens in a row leave it able to open the real run.
TEST_F(WebApiTest, RefusedOpensGiveBackTheirDescriptors) {
  const std::string not_mzml = (working_ / "notes.mzML").string();
  const std::string empty = (working_ / "empty.mzML").string();
  const std::string doctype = (working_ / "doctype.mzML").string();
  const std::string bad_time = (working_ / "bad_time.mzML").string();
  std::ofstream(not_mzml) << "sample notes, not a run\n";
  std::ofstream{empty};
  std::ofstream(doctype) << "<?xml version=\"1.0\"?>\n<!DOCTYPE mzML [<!ENTITY a \"a\">]>\n<mzML>&a;</mzML>\n";
  std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "host/data/fuzz/corpus/mzml/scan_time_nan.mzML",
                             bad_time);
  {
    ScopedDescriptorLimit limit(OpenDescriptors() + 24);
    ASSERT_TRUE(limit.ok());
    for (int round = 0; round < 25; ++round) {
      for (const std::string& file : {not_mzml, empty, doctype, bad_time}) {
        auto [status, body] = Act({"open", file});
        ASSERT_EQ(status, 400) << "round " << round << ": " << body.dump();
        const std::string error = body["error"].get<std::string>();
        ASSERT_NE(error.find("Cannot read " + file + ": "), std::string::npos) << "round " << round << ": " << error;
      }
    }
    ActOk({"open", kRun});
  }
}

// Sends the head of a request that announces `length` bytes of body, then `sent` of
// them, and reads the answer's status line.
std::string RawPost(int port, const std::string& path, size_t length, size_t sent) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "no connection";
  }
  const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string chunk(1 << 16, 'x');
  for (size_t done = 0; done < sent;) {
    const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), sent - done), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server stopped reading: it has answered
    done += static_cast<size_t>(n);
  }
  std::string answer(4096, '\0');
  const ssize_t got = ::recv(fd, answer.data(), answer.size(), 0);
  ::close(fd);
  return got > 0 ? answer.substr(0, answer.find("\r\n")) : std::string("no answer");
}

TEST_F(WebApiTest, HugeRequestsAndFloodsAreBoundedAndTheServerKeepsServing) {
  ActOk({"open", kRun});
  const std::string before = Workspace();

  // 100 MB sent: refused as too large, read past without being kept.
  const std::string path = "/api/action?token=" + server_->token();
  EXPECT_EQ(RawPost(server_->port(), path, size_t{100} << 20, size_t{100} << 20), "HTTP/1.1 413 Payload Too Large");
  // Without the token the body is never read at all.
  EXPECT_EQ(RawPost(server_->port(), "/api/action", size_t{100} << 20, 1 << 16), "HTTP/1.1 401 Unauthorized");

  // 1,000 requests from 50 clients at once: reads, refused actions, refused tokens.
  std::atomic<int> answered{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 50; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", server_->port());
      client.set_read_timeout(std::chrono::seconds(30));
      for (int i = 0; i < 20; ++i) {
        const int kind = (t + i) % 4;
        const httplib::Headers with_token = {{"X-Velmora-Token", server_->token()}};
        httplib::Result result = kind == 0   ? client.Get("/api/state", with_token)
                                 : kind == 1 ? client.Get("/api/workspace", with_token)
                                 : kind == 2 ? client.Post("/api/action", with_token, R"({"words":["xic","1e300","2"]})",
                                                           "application/json")
                                             : client.Get("/api/workspace");
        if (!result) {
          ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
          continue;
        }
        ++answered;
        const int expected = kind == 0 || kind == 1 ? 200 : kind == 2 ? 400 : 401;
        if (result->status != expected) ++unexpected;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered.load(), 1000);
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(Workspace(), before);
  ActOk({"xic", "355.258", "355.268"});
}

TEST_F(WebApiTest, ARunWaitsForItsDialogAndTheRecordedSessionReplays) {
  ActOk({"open", kRun});
  ActOk({"xic", "355.258", "355.268"});
  ActOk({"select", "4.93", "5.00"});
  ActOk({"select", "4.55", "4.66"});
  ActOk({"select", "4.15", "4.26"});
  auto state = ActOk({"run", "NoiseGauge"});
  ASSERT_EQ(state["dialog"]["kind"], "form") << state.dump();
  const auto& form = state["dialog"]["form"];
  EXPECT_EQ(form["caption"], "S/NxstdDev");
  bool has_sigma = false;
  for (const auto& control : form["controls"]) has_sigma = has_sigma || control["name"] == "sigma";
  EXPECT_TRUE(has_sigma);

  // While the form is open the workspace cannot be changed under the script.
  auto [status, body] = Act({"select", "1", "2"});
  EXPECT_EQ(status, 409) << body.dump();
  // A slip on the form is refused and the run goes on.
  EXPECT_EQ(Act({"click", "NoSuchButton"}).first, 400);
  EXPECT_EQ(Act({"choose", "sigma", "x"}).first, 400);
  // A gesture the form refuses (text typed into a button) is refused alone.
  const auto typed = Act({"set", "Command2", "x"});
  EXPECT_EQ(typed.first, 400) << typed.second.dump();

  ActOk({"set", "sigma", "3"});
  state = ActOk({"click", "Command2"});
  EXPECT_TRUE(state["dialog"].is_null()) << state.dump();
  EXPECT_TRUE(state["running"].is_null());

  const auto workspace = nlohmann::json::parse(Workspace());
  const auto& labels = workspace["documents"][0]["panes"][1]["traces"][0]["labels"];
  ASSERT_FALSE(labels.empty());
  bool noise = false;
  for (const auto& label : labels) noise = noise || label["text"] == "- Noise -";
  EXPECT_TRUE(noise) << labels.dump();

  // Saved in the working folder, the session replays to the same workspace.json.
  auto saved = client_->Post("/api/session", R"({"name":"by hand"})", "application/json");
  ASSERT_EQ(saved->status, 200) << saved->body;
  const auto session = working_ / "by hand.session";
  const std::string text = Slurp(session);
  EXPECT_NE(text.find("run NoiseGauge\nform S/NxstdDev\n  set sigma 3\n  click Command2\n"), std::string::npos)
      << text;
  PlaySessionFile(session, working_ / "replay", VELMORA_PLUGIN_DIR);
  EXPECT_EQ(nlohmann::json::parse(Slurp(working_ / "replay" / "workspace.json")), workspace);
}

// Dialogs remember their last entries per home, so a recording that held only the
// fields the user changed replayed differently elsewhere. A button that ends a form's
// work is recorded with every field of the form, and the session replays to the same
// workspace in a home where every script it runs remembers other values.
TEST_F(WebApiTest, ARecordedRunReplaysAlikeInAHomeThatRemembersOtherValues) {
  ActOk({"open", kRun});
  ActOk({"xic", "355.258", "355.268"});
  ActOk({"select", "4.93", "5.00"});
  ActOk({"select", "4.55", "4.66"});
  ActOk({"run", "NoiseGauge"});
  ActOk({"click", "Command2"});  // the sigma as the dialog offers it
  ActOk({"pane", "1"});
  ActOk({"select", "4.60", "4.95"});
  auto [status, state] = Act({"run", "TopIonTracer"}, false, /*ctrl=*/true);  // its preferences first
  ASSERT_EQ(status, 200) << state.dump();
  ASSERT_EQ(state["dialog"]["form"]["caption"], "Top Ion Tracer") << state.dump();
  ActOk({"set", "startMass", "150"});
  EXPECT_NE(Act({"click", "SaveBtn"}).first, 400);
  Settled();
  ActOk({"pane", "1"});
  ActOk({"spectrum", "4.199"});
  ActOk({"run", "DefectSieve"});
  ActOk({"set", "txtParentFormula", "C24H40O5"});
  ActOk({"set", "txtTolerance", "20"});
  ActOk({"click", "cmdOk"});
  state = Settled();
  ASSERT_TRUE(state["dialog"].is_null()) << state.dump();
  const auto recorded = nlohmann::json::parse(Workspace());
  const auto session = SaveSession("by hand");
  const std::string text = Slurp(session);
  // What the user left as it was is written too, before the button.
  EXPECT_NE(text.find("form S/NxstdDev\n  set sigma 1\n  click Command2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  set startMass 150\n  check ADCChck 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  set stopMass "), std::string::npos) << text;
  EXPECT_NE(text.find("  check chkUseDynamic "), std::string::npos) << text;

  ScopedVelmoraHome other;
  const auto remembering = working_ / "remember other values.session";
  std::ofstream(remembering, std::ios::binary)
      << "open \"" << kRun << "\"\n"
      << "xic 355.258 355.268\nselect 4.93 5.00\nselect 4.55 4.66\n"
      << "run NoiseGauge\nform S/NxstdDev\n  set sigma 5\n  click Command2\n"
      << "pane 1\nselect 4.60 4.95\nkeys ctrl\n"
      << "run TopIonTracer\nform \"Top Ion Tracer\"\n  set startMass 300\n  set stopMass 400\n"
      << "  set massTol 0.5\n  set minThres 5000000\n  click SaveBtn\nkeys none\n"
      << "pane 1\nspectrum 4.199\n"
      << "run DefectSieve\nform frmDisplay\n  set txtParentFormula C6H12O6\n  set txtTolerance 5\n"
      << "  set txtResolution 2\n  check chkUseDynamic 0\n  check chkUseMassRange 1\n"
      << "  set txtStartMass 500\n  set txtStopMass 600\n  click cmdOk\n";
  PlaySessionFile(remembering, working_ / "remembering", VELMORA_PLUGIN_DIR);
  PlaySessionFile(session, working_ / "replay", VELMORA_PLUGIN_DIR);
  const auto replayed = nlohmann::json::parse(Slurp(working_ / "replay" / "workspace.json"));
  EXPECT_TRUE(replayed == recorded) << "the replay differs: "
                                    << nlohmann::json::diff(recorded, replayed).dump().substr(0, 2000);
}

// A workspace whose user writes decimals with a comma: started in de_DE.UTF-8.
class CommaUserTest : public WebApiTest {
 protected:
  CommaUserTest() {
    if (const char* lc_all = std::getenv("LC_ALL")) previous_lc_all_ = lc_all;
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  }
  ~CommaUserTest() override { RestoreLocale(); }
  void RestoreLocale() {
    if (previous_lc_all_) {
      ::setenv("LC_ALL", previous_lc_all_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }

  std::optional<std::string> previous_lc_all_;
  std::optional<ScopedDecimalSeparator> comma_{std::in_place, ','};
};

// A user whose decimal separator is a comma types numbers with it; the page's own
// numbers come with '.'. The session records both in the user's format under a
// `locale` line and replays to the same workspace where the separator is '.'.
TEST_F(CommaUserTest, ASessionRecordedInACommaLocaleSaysSoAndReplaysAnywhere) {
  if (!LocaleDecimalPoint("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (tools/install-deps makes it)";
  RestoreLocale();  // the workspace has taken the user's locale when it started
  ActOk({"open", kRun});
  ActOk({"xic", "355.258", "355.268"});  // from the page's XIC dialog
  ActOk({"select", "4,93", "5,00"});     // typed
  ActOk({"select", "4.55", "4.66"});     // dragged
  ActOk({"run", "NoiseGauge"});
  ActOk({"set", "sigma", "3"});
  ActOk({"click", "Command2"});
  const auto recorded = nlohmann::json::parse(Workspace());
  const std::string text = workspace_->SessionText();
  EXPECT_NE(text.find("\nlocale de_DE.UTF-8\nopen "), std::string::npos) << text;
  EXPECT_NE(text.find("\nxic 355,258 355,268\nselect 4,93 5,00\nselect 4,55 4,66\n"), std::string::npos) << text;
  const auto session = SaveSession("in german");
  // Played where the user's separator is '.' (the fixture's own).
  comma_.reset();
  PlaySessionFile(session, working_ / "replay", VELMORA_PLUGIN_DIR);
  EXPECT_EQ(nlohmann::json::parse(Slurp(working_ / "replay" / "workspace.json")), recorded);
}

TEST_F(WebApiTest, MessageBoxesWaitForTheirButtonAndAreRecorded) {
  ActOk({"open", kRun});
  ActOk({"xic", "355.258", "355.268"});
  ActOk({"select", "4.93", "5.00"});
  // One region only: NoiseGauge says what it needs in a message box.
  auto state = ActOk({"run", "NoiseGauge"});
  for (int guard = 0; guard < 5 && state["dialog"]["kind"] == "form"; ++guard) {
    state = ActOk({"click", "Command2"});
  }
  ASSERT_EQ(state["dialog"]["kind"], "msgbox") << state.dump();
  const std::string text = state["dialog"]["text"];
  EXPECT_EQ(Act({"answer", text, "Yes"}).first, 400);  // not one of its buttons
  EXPECT_EQ(Act({"answer", "Something else", "OK"}).first, 400);
  EXPECT_EQ(Act({"xic", "1", "2"}).first, 409);
  // Without a button it is OK, as in a session file; recorded with its button.
  state = ActOk({"answer", text});
  const std::string first_line = text.substr(0, text.find_first_of("\r\n"));
  EXPECT_NE(workspace_->SessionText().find("  answer \"" + first_line + "\" OK\n"), std::string::npos)
      << workspace_->SessionText();
  // Whatever follows the box, the page can close it and the run ends.
  for (int guard = 0; guard < 5 && !state["dialog"].is_null(); ++guard) {
    state = state["dialog"]["kind"] == "form" ? ActOk({"close"}) : ActOk({"answer", state["dialog"]["text"], "OK"});
  }
  EXPECT_TRUE(state["dialog"].is_null()) << state.dump();
  EXPECT_TRUE(state["running"].is_null());
}

TEST_F(WebApiTest, ShiftHeldWhilePickingAScriptReachesIt) {
  ActOk({"open", kRun});
  // MarkEraser shows its description first when Shift is held.
  auto [status, state] = Act({"run", "MarkEraser"}, /*shift=*/true);
  ASSERT_EQ(status, 200) << state.dump();
  ASSERT_EQ(state["dialog"]["kind"], "form") << state.dump();
  EXPECT_EQ(state["dialog"]["form"]["name"], "ScriptDescription");
  for (int guard = 0; guard < 5 && !state["dialog"].is_null(); ++guard) {
    state = state["dialog"]["kind"] == "form" ? ActOk({"close"}) : ActOk({"answer", state["dialog"]["text"], "OK"});
  }
  EXPECT_TRUE(state["dialog"].is_null()) << state.dump();
  const std::string session = workspace_->SessionText();
  EXPECT_NE(session.find("keys shift\nrun MarkEraser\n"), std::string::npos) << session;
  // Released for the next pick.
  ActOk({"xic", "355.258", "355.268"});
  state = ActOk({"run", "AreaTabulator"});
  for (int guard = 0; guard < 5 && !state["dialog"].is_null(); ++guard) {
    state = state["dialog"]["kind"] == "form" ? ActOk({"close"}) : ActOk({"answer", state["dialog"]["text"], "OK"});
  }
  EXPECT_NE(workspace_->SessionText().find("keys none\nrun AreaTabulator\n"), std::string::npos);
}

TEST_F(WebApiTest, FileDialogsTakeFilesOfTheUsersFoldersInTheSystemsSpelling) {
  ActOk({"open", kRun});
  // A range file on the emulated drive C:, where the scripts' own defaults live.
  const auto drive = std::filesystem::path(home_.path()) / "drive_c";
  std::filesystem::create_directories(drive);
  std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / "rangetracer_metabolites.txt",
                             drive / "ranges.txt");
  ActOk({"run", "RangeTracer"});
  auto state = ActOk({"menu", "mnuOpen"});
  ASSERT_EQ(state["dialog"]["kind"], "file") << state.dump();
  const std::string title = state["dialog"]["title"];
  EXPECT_EQ(Act({"file", title, "/etc/passwd"}).first, 403);
  EXPECT_EQ(Act({"file", title, (drive / ".." / "user.reg").string()}).first, 403);
  // The path without a title, as a session file may write it, is checked alike.
  EXPECT_EQ(Act({"file", "/etc/passwd"}).first, 403);
  state = ActOk({"file", title, (drive / "ranges.txt").string()});
  ASSERT_EQ(state["dialog"]["kind"], "form") << state.dump();
  for (const auto& control : state["dialog"]["form"]["controls"]) {
    if (control["name"] == "gridMasses") {
      EXPECT_EQ(control["rows"], 12);
      EXPECT_EQ(control["cells"][1][1], "337.2477");
    }
  }
  ActOk({"close"});
  EXPECT_NE(workspace_->SessionText().find("  file \"" + title + "\" C:\\ranges.txt\n"), std::string::npos)
      << workspace_->SessionText();
}

// Long work does not hold the page: the action is answered "busy" while the script
// works, the state shows its progress window, and Cancel reaches the script as the
// progress window's cancel.
class LongWorkTest : public WebApiTest {
 protected:
  LongWorkTest() {
    plugins_ = VELMORA_WEB_TEST_PLUGIN_DIR;
    reply_wait_ = std::chrono::milliseconds(200);
  }

  nlohmann::json StateWhen(const std::function<bool(const nlohmann::json&)>& done) {
    for (int i = 0; i < 600; ++i) {
      auto state = nlohmann::json::parse(client_->Get("/api/state")->body);
      if (done(state)) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the state never came";
    return nullptr;
  }
};

TEST_F(LongWorkTest, TheProgressWindowShowsAndItsCancelReachesTheScript) {
  auto [status, busy] = Act({"run", "LongWork"});
  ASSERT_EQ(status, 202) << busy.dump();
  EXPECT_TRUE(busy["busy"].get<bool>());
  EXPECT_EQ(busy["running"], "LongWork");
  const auto working = StateWhen([](const nlohmann::json& s) { return !s["progress"].is_null(); });
  EXPECT_EQ(working["progress"]["title"], "Long Work");
  // The page goes on being served meanwhile, and refuses to change the workspace.
  EXPECT_EQ(client_->Get("/api/workspace")->status, 200);
  EXPECT_EQ(Act({"clear-selections"}).first, 409);

  ASSERT_EQ(client_->Post("/api/cancel", "", "application/json")->status, 200);
  const auto box = StateWhen([](const nlohmann::json& s) { return !s["dialog"].is_null(); });
  ASSERT_EQ(box["dialog"]["kind"], "msgbox") << box.dump();
  const std::string text = box["dialog"]["text"];
  EXPECT_EQ(text.rfind("Cancelled at step ", 0), 0u) << text;
  EXPECT_LT(std::stoi(text.substr(18)), 1000);
  EXPECT_TRUE(box["progress"].is_null());
  ActOk({"answer", text, "OK"});
  StateWhen([](const nlohmann::json& s) { return s["busy"] == false && s["running"].is_null(); });
  EXPECT_EQ(client_->Post("/api/cancel", "", "application/json")->status, 409);
  const std::string session = workspace_->SessionText();
  EXPECT_NE(session.find("run LongWork\n  cancel-progress\n  answer \"Cancelled at step"), std::string::npos)
      << session;
}

// ---- what the page may reach, and what a client may take of the server ---------------

// A folder outside every folder of the user's, removed with what it holds.
class OutsideFolder {
 public:
  OutsideFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-outside-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~OutsideFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The refusal with the path it names taken out: what it says of the file itself.
std::string Unnamed(std::string message, const std::string& path) {
  for (size_t at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
    message.replace(at, path.size(), "<path>");
  }
  return message;
}

// Every way the page names a path (open, its `adc` traces, the file dialogs' listing,
// a script's file dialog, a file name typed into a script's dialog) meets one rule:
// the user's folders only, with no "..", and links followed. Outside, an existing file
// and a missing one get the same refusal, which says nothing about either.
TEST_F(WebApiTest, EveryPathThePageNamesStaysInTheUsersFolders) {
  OutsideFolder outside;
  const std::string secret_text = "outside the user's folders\n";
  std::ofstream(outside.path() / "secret.mzML") << secret_text;
  std::ofstream(outside.path() / "secret.txt") << secret_text;
  std::filesystem::create_directory_symlink(outside.path(), working_ / "link out");
  std::filesystem::create_symlink(outside.path() / "secret.txt", working_ / "linked.txt");
  const std::string climbing_in = kDataDir + "/../data/qexactive_dda_metabolomics.mzML";  // real, but climbs

  struct Case {
    std::string path;
    bool exists;  // outside: whether a file is there
  };
  const std::vector<Case> outside_runs = {
      {(outside.path() / "secret.mzML").string(), true},
      {(outside.path() / "missing.mzML").string(), false},
      {(working_ / "link out" / "secret.mzML").string(), true},
      {(working_ / "link out" / "missing.mzML").string(), false},
      {(working_ / ".." / ".." / outside.path().filename() / "secret.mzML").string(), true},
      {"/etc/passwd", true},
      {climbing_in, true},
  };
  std::set<std::string> refusals;
  auto refused = [&](const std::pair<int, nlohmann::json>& reply, const std::string& path, const std::string& how) {
    EXPECT_EQ(reply.first, 403) << how << " " << path << ": " << reply.second.dump();
    const std::string error = reply.second.value("error", std::string());
    EXPECT_NE(error.find("not in one of your folders"), std::string::npos) << how << ": " << error;
    refusals.insert(Unnamed(error, path));
  };
  for (const auto& c : outside_runs) {
    refused(Act({"open", c.path}), c.path, "open");
    refused(Act({"open", kRun, "adc", c.path}), c.path, "adc");
    auto listing = client_->Get("/api/files?folder=" + httplib::detail::encode_query_param(
                                                           std::filesystem::path(c.path).parent_path().string()));
    refused({listing->status, nlohmann::json::parse(listing->body)}, std::filesystem::path(c.path).parent_path().string(),
            "listing");
  }
  EXPECT_EQ(refusals.size(), 1u) << "the refusals differ: " << nlohmann::json(refusals).dump();
  EXPECT_TRUE(nlohmann::json::parse(Workspace())["documents"].empty());

  // Inside: the run, its detector traces, the working folder's listing.
  ActOk({"open", kRun, "adc", kDataDir + "/uv_280nm_absorbance.mzML"});
  EXPECT_EQ(client_->Get("/api/files?folder=" + httplib::detail::encode_query_param(working_.string()))->status, 200);

  // A script's file dialog.
  ActOk({"run", "RangeTracer"});
  auto state = ActOk({"menu", "mnuOpen"});
  ASSERT_EQ(state["dialog"]["kind"], "file") << state.dump();
  const std::string title = state["dialog"]["title"];
  for (const std::string& path : {(outside.path() / "secret.txt").string(), (outside.path() / "missing.txt").string(),
                                  (working_ / "linked.txt").string(), (working_ / "link out" / "missing.txt").string()}) {
    refused(Act({"file", title, path}), path, "file dialog");
    refused(Act({"file", path}), path, "file dialog");
  }
  // Cancelled without naming the dialog, as a session file may.
  state = ActOk({"file", "cancel"});
  for (int guard = 0; guard < 5 && !state["dialog"].is_null(); ++guard) {
    state = state["dialog"]["kind"] == "form" ? ActOk({"close"}) : ActOk({"answer", state["dialog"]["text"], "OK"});
  }

  // A file name typed into a script's dialog, which the script writes: IonBlocker's
  // exclusion list. Outside, the script reports the one refusal and writes nothing.
  ActOk({"spectrum", "4.855"});
  state = ActOk({"run", "IonBlocker"});
  ASSERT_EQ(state["dialog"]["kind"], "form") << state.dump();
  for (const std::string& path : {(outside.path() / "secret.txt").string(), (outside.path() / "list.txt").string(),
                                  (working_ / "linked.txt").string(), (working_ / "link out" / "list.txt").string(),
                                  (working_ / ".." / "list.txt").string()}) {
    ActOk({"set", "TextFileName", path});
    state = ActOk({"click", "OK"});
    ASSERT_EQ(state["dialog"]["kind"], "msgbox") << path << ": " << state.dump();
    const std::string text = state["dialog"]["text"];
    EXPECT_NE(text.find("not in one of your folders"), std::string::npos) << text;
    refusals.insert(Unnamed(Unnamed(text, "\"" + path + "\""), "'" + path + "'"));
    state = ActOk({"answer", text, "OK"});
  }
  EXPECT_EQ(Slurp(outside.path() / "secret.txt"), secret_text);
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "list.txt"));
  EXPECT_FALSE(std::filesystem::exists(working_.parent_path() / "list.txt"));
  // Inside, it writes the list.
  ActOk({"set", "TextFileName", (working_ / "list.txt").string()});
  state = ActOk({"click", "OK"});
  EXPECT_TRUE(state["dialog"].is_null()) << state.dump();
  EXPECT_FALSE(Slurp(working_ / "list.txt").empty());
  // One refusal of the host's own, and one as the script words it around it.
  EXPECT_EQ(refusals.size(), 2u) << nlohmann::json(refusals).dump();
}

// Sends `text` on a fresh connection and gives the answer's status line ("no answer"
// when none came within `wait`) and how long it took.
std::pair<std::string, std::chrono::milliseconds> RawExchange(int port, const std::string& text,
                                                              std::chrono::seconds wait = std::chrono::seconds(20)) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string status = "no connection";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer(4096, '\0');
    const ssize_t got = ::recv(fd, answer.data(), answer.size(), 0);
    status = got > 0 ? answer.substr(0, answer.find("\r\n")) : std::string("no answer");
  }
  ::close(fd);
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

// A Content-Length that is no length was read as a huge one, and the server waited
// for that body: each is answered 400 at once.
TEST_F(WebApiTest, ALengthThatIsNoLengthIsAnsweredAtOnce) {
  const std::string head = "POST /api/action?token=" + server_->token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(server_->port()) + "\r\nContent-Type: application/json\r\n";
  for (const char* length : {"-5", "abc", "5x", "+5", "0x10", "", "99999999999999999999999",
                                    "18446744073709551621", "3, 3"}) {
    const auto [status, took] = RawExchange(server_->port(), head + "Content-Length: " + length + "\r\n\r\n{}\n");
    EXPECT_EQ(status, "HTTP/1.1 400 Bad Request") << "Content-Length: " << length;
    // A bound far above the answer's time, far below the read time the library waited.
    EXPECT_LT(took, std::chrono::seconds(4)) << "Content-Length: " << length;
  }
  const auto [twice, took] =
      RawExchange(server_->port(), head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{} ");
  EXPECT_EQ(twice, "HTTP/1.1 400 Bad Request");
  // A sound length still reaches the workspace, which refuses this action itself.
  const auto [sound, _] = RawExchange(server_->port(), head + "Content-Length:  2 \r\n\r\n{}");
  EXPECT_EQ(sound, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(client_->Get("/api/state")->status, 200);
}

// A page of another site that learned the token cannot act: its POSTs carry its origin.
TEST_F(WebApiTest, PostsFromAnotherSitesPageAreRefused) {
  const std::string own = "http://127.0.0.1:" + std::to_string(server_->port());
  const std::string body = R"({"words":["frobnicate"]})";
  for (const std::string& origin : {std::string("http://attacker.example"), std::string("null"),
                                    "http://localhost:" + std::to_string(server_->port()), own + ".attacker.example",
                                    "https://127.0.0.1:" + std::to_string(server_->port())}) {
    auto action = client_->Post("/api/action", {{"Origin", origin}}, body, "application/json");
    EXPECT_EQ(action->status, 403) << origin;
    auto save = client_->Post("/api/session", {{"Origin", origin}}, R"({"name":"x"})", "application/json");
    EXPECT_EQ(save->status, 403) << origin;
  }
  EXPECT_FALSE(std::filesystem::exists(working_ / "x.session"));
  // The page's own origin, and a client that is no page (it sends none), are served.
  EXPECT_EQ(client_->Post("/api/action", {{"Origin", own}}, body, "application/json")->status, 400);  // unknown verb
  EXPECT_EQ(client_->Post("/api/session", {{"Origin", own}}, R"({"name":"x"})", "application/json")->status, 200);
  EXPECT_EQ(client_->Post("/api/action", body, "application/json")->status, 400);
}

// Eight local clients that send their request's head a byte a second held every
// thread of the server, and the page got no answer for as long as they went on. Now
// they hold none: the page's requests are answered meanwhile, and each slow head is
// cut off at the head time.
TEST_F(WebServerTest, SlowClientsDoNotStallThePage) {
  WebServer::Options server_options;
  server_options.limits.headTime = std::chrono::seconds(4);
  WebServer server(workspace_, server_options);
  std::thread serving([&] { server.Serve(); });

  // Each sends "GET / HTTP/1.1\r\n" a byte a second until told to stop, then says
  // what the server did: closed, or answered (408 once the head time is over).
  std::vector<std::string> endings(8);
  std::vector<std::thread> slow;
  for (size_t i = 0; i < endings.size(); ++i) {
    slow.emplace_back([&, i] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(server.port()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      timeval timeout{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      endings[i] = "went on";
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (size_t sent = 0; sent < 30; ++sent) {
          if (::send(fd, &head[sent % head.size()], 1, MSG_NOSIGNAL) != 1) {
            endings[i] = "closed";
            break;
          }
          char answer[64] = {};
          const ssize_t got = ::recv(fd, answer, sizeof answer - 1, 0);  // waits a second
          if (got == 0) {
            endings[i] = "closed";
            break;
          }
          if (got > 0) {
            endings[i] = std::string(answer).substr(0, std::string(answer).find("\r\n"));
            break;
          }
        }
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every slow client is in

  httplib::Client page("127.0.0.1", server.port());
  page.set_read_timeout(std::chrono::seconds(30));
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto state = page.Get("/api/state", {{"X-Velmora-Token", server.token()}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    // Far above what an answer takes on a loaded machine, far below how long the
    // slow clients go on (until the head time cuts them off).
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "request " << i;
  }
  for (auto& client : slow) client.join();
  for (const auto& ending : endings) EXPECT_EQ(ending, "HTTP/1.1 408 Request Timeout");
  server.Stop();
  serving.join();
}

// A client keeps a bounded number of connections, and one that says nothing is
// closed after the idle time: neither holds the server's resources for long.
TEST_F(WebServerTest, ConnectionsPerClientAndSilentOnesAreBounded) {
  WebServer::Options server_options;
  server_options.limits.connectionsPerClient = 4;
  server_options.limits.idleTime = std::chrono::seconds(2);
  WebServer server(workspace_, server_options);
  std::thread serving([&] { server.Serve(); });
  auto connect = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  auto first_line = [](int fd) {
    std::string answer(4096, '\0');
    const ssize_t got = ::recv(fd, answer.data(), answer.size(), 0);
    return got > 0 ? answer.substr(0, answer.find("\r\n")) : got == 0 ? std::string("closed") : std::string("no answer");
  };
  // Five silent connections: one is refused at once (whichever the server takes
  // last), the other four are closed after the idle time; then a request is served.
  std::vector<int> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(connect());
  const auto start = std::chrono::steady_clock::now();
  std::multiset<std::string> endings;
  for (const int fd : silent) {
    endings.insert(first_line(fd));
    ::close(fd);
  }
  EXPECT_EQ(endings, (std::multiset<std::string>{"HTTP/1.1 503 Service Unavailable", "closed", "closed", "closed",
                                                 "closed"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  httplib::Client page("127.0.0.1", server.port());
  auto state = page.Get("/api/state", {{"X-Velmora-Token", server.token()}});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  server.Stop();
  serving.join();
}

// A second server on a port in use started without a word, and the kernel shared the
// port's connections between the two. It is refused, saying so.
TEST_F(WebServerTest, APortInUseIsRefusedAndIPv6IsAddressedAsSuch) {
  WebServer first(workspace_, {});
  WebServer::Options same;
  same.port = first.port();
  try {
    WebServer second(workspace_, same);
    ADD_FAILURE() << "a second server listens on port " << first.port();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 70);
    EXPECT_NE(e.description().find("port " + std::to_string(first.port()) + " is in use"), std::string::npos)
        << e.description();
  }

  // Listening on IPv6's loopback, the address printed is one a browser reaches.
  WebServer::Options v6;
  v6.address = "::1";
  std::unique_ptr<WebServer> server;
  try {
    server = std::make_unique<WebServer>(workspace_, v6);
  } catch (const Error& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.description();
  }
  const std::string prefix = "http://[::1]:" + std::to_string(server->port()) + "/?token=";
  EXPECT_EQ(server->url().rfind(prefix, 0), 0u) << server->url();
  std::thread serving([&] { server->Serve(); });
  httplib::Client client("::1", server->port());
  auto state = client.Get("/api/state", {{"X-Velmora-Token", server->token()}});
  ASSERT_TRUE(state) << httplib::to_string(state.error());
  EXPECT_EQ(state->status, 200);
  server->Stop();
  serving.join();
}

// Saving over a session happened without a word, and a name could hold control
// characters. A name is one plain line; an existing session is replaced only when
// the request says so (the page asks the user first).
TEST_F(WebApiTest, SavingASessionTakesAPlainNameAndAsksBeforeReplacing) {
  auto save = [&](const nlohmann::json& body) {
    auto reply = client_->Post("/api/session", body.dump(), "application/json");
    return std::make_pair(reply->status, nlohmann::json::parse(reply->body, nullptr, false));
  };
  for (const std::string& name : {std::string("tab\tname"), std::string("bell\a"), std::string("line\nbreak"),
                                  std::string("del\x7f"), std::string("esc\x1b[31m"), std::string("a/b"),
                                  std::string("a\\b"), std::string(".."), std::string("..\\x"),
                                  std::string("x..y"), std::string(".hidden"), std::string("C:x"), std::string(),
                                  std::string(201, 'n')}) {
    EXPECT_EQ(save({{"name", name}}).first, 400) << nlohmann::json(name).dump();
  }
  EXPECT_EQ(save({{"name", "ok"}, {"replace", "yes"}}).first, 400);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(working_), {}), 0) << "nothing was written";

  EXPECT_EQ(save({{"name", "by hand"}}).first, 200);
  ActOk({"open", kRun});
  const auto [status, body] = save({{"name", "by hand"}});
  EXPECT_EQ(status, 409) << body.dump();
  EXPECT_EQ(body.value("exists", std::string()), "by hand.session");
  EXPECT_EQ(Slurp(working_ / "by hand.session").find("open "), std::string::npos) << "the saved one is kept";
  EXPECT_EQ(save({{"name", "by hand.session"}, {"replace", false}}).first, 409);
  EXPECT_EQ(save({{"name", "by hand"}, {"replace", true}}).first, 200);
  EXPECT_NE(Slurp(working_ / "by hand.session").find("open "), std::string::npos);
}

}  // namespace
}  // namespace velmora::host
