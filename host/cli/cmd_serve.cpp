// `velmora serve [--port N] [FILES...]`: the web workspace. Opens the files, prints
// the page's address with its token and serves until interrupted.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <pthread.h>

#include <fmt/format.h>

#include "command_registry.h"
#include "velmora/framework/error.h"
#include "velmora/host/web/web_server.h"
#include "velmora/host/web/web_workspace.h"

namespace velmora::cli {
namespace {

struct ServeArgs {
  int port = 0;
  std::string bind = "127.0.0.1";
  bool allow_remote = false;
  std::string folder;
  std::string plugins;
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

void Serve(const ServeArgs& args) {
  // Interrupts are taken by one thread that stops the server, so every other thread
  // (the host's, the server's) ends through its normal path and nothing is cut off
  // in the middle of a write.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  host::WebWorkspace::Options options;
  options.workingFolder = args.folder.empty() ? std::filesystem::current_path() : std::filesystem::path(InputPath(args.folder));
  if (!args.plugins.empty()) options.pluginFolder = InputPath(args.plugins);
  for (const auto& folder : args.folders) options.extraFolders.push_back(InputPath(folder));
  std::vector<std::string> files;
  for (const auto& given : args.files) {
    const auto path = std::filesystem::absolute(InputPath(given));
    if (!std::filesystem::is_regular_file(path)) {
      throw Error(err::kFileNotFound, "File not found: '" + given + "'", given);
    }
    // A file named on the command line makes its folder one of the user's.
    options.extraFolders.push_back(path.parent_path());
    files.push_back(path.string());
  }
  host::WebWorkspace workspace(options);
  for (const auto& file : files) {
    const auto reply = workspace.Act({{"words", {"open", file}}});
    // 202: still opening; the page shows it once it is open.
    if (reply.status != 200 && reply.status != 202) throw Error(err::kInvalidCall, reply.body.value("error", std::string("cannot open ") + file));
  }
  host::WebServer::Options server_options;
  server_options.address = args.bind;
  server_options.port = args.port;
  server_options.allowRemote = args.allow_remote;
  host::WebServer server(workspace, server_options);
  if (!host::WebServer::IsLoopback(args.bind)) {
    fmt::print(stderr,
               "warning: listening on {}: anyone who reaches this port and learns the token works in this workspace "
               "as you, with your files.\n",
               args.bind);
  }
  fmt::print("Velmora web workspace: open {}\n(Ctrl+C stops it)\n", server.url());
  std::fflush(stdout);

  std::thread stopper([&server, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.Stop();
  });
  server.Serve();
  // Serve also returns when listening failed: wake the stopper so it ends too.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  fmt::print("Velmora web workspace stopped.\n");
}

const CommandRegistrar registrar("serve", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("serve", "Work in the Explore workspace and the scripts' dialogs from a browser");
  auto args = std::make_shared<ServeArgs>();
  cmd->add_option("FILES", args->files, "data files to open at start");
  cmd->add_option("--port", args->port, "port to listen on (default: any free port)")->check(CLI::Range(0, 65535));
  cmd->add_option("--bind", args->bind, "address to listen on (loopback unless --allow-remote)")->capture_default_str();
  cmd->add_flag("--allow-remote", args->allow_remote, "allow an address other than loopback (prints a warning)");
  cmd->add_option("--folder", args->folder, "working folder: sessions are saved there, the page opens files from it "
                                            "(default: the current folder)");
  cmd->add_option("--allow-folder", args->folders, "a further folder the page may open files from (repeatable)");
  cmd->add_option("--plugins", args->plugins, "plug-in folder (default: VELMORA_PLUGIN_PATH or the build's)");
  cmd->callback([args] { Serve(*args); });
});

}  // namespace
}  // namespace velmora::cli
