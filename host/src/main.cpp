// Start-up of the desktop program: toolkit, update task, window, event loop; then either the
// process ends or, after an installed update, the new executable takes its place.
#include <curl/curl.h>

#include <iostream>
#include <thread>

#include "build_config.h"
#include "installer.h"
#include "process.h"
#include "shell.h"
#include "update.h"

using namespace quellmar;

int main(int argc, char** argv) {
  const auto executable = currentExecutable();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  AssetTable assets;
  std::unique_ptr<Shell> shell;
  try {
    shell = makeShell(assets);
    shell->start(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "error while running the app: " << e.what() << std::endl;
    endProcess(1);
  }

  // The update check runs beside the window and never holds it up.
  std::thread([&shell, executable] {
    const UpdateSettings settings{kUpdateEndpoint, kUpdatePublicKey, kUpdateCaFile, std::string(buildTarget()),
                                  std::string(runningVersion())};
    CurlHttp http(std::string(kProductName) + "/" + std::string(runningVersion()) + " (" + std::string(buildTarget()) + ")",
                  settings.caFile);
    ExecutableReplacer installer(executable, [&shell](const std::filesystem::path& path) { shell->requestRestart(path); });
    runUpdateTask(settings, http, *shell, installer, std::cerr);
  }).detach();

  try {
    shell->openWindow(kMainWindow);
    shell->run();
  } catch (const WebViewUnavailable& e) {
    std::cerr << e.what() << std::endl;
    endProcess(1);
  } catch (const std::exception& e) {
    std::cerr << "error while running the app: " << e.what() << std::endl;
    endProcess(1);
  }

  const auto next = shell->restartPath();
  if (!next.empty()) {
    const std::string why = restartAs(next, argv);
    std::cerr << "error while running the app: the updated program could not start: " << why << std::endl;
    endProcess(1);
  }
  endProcess(0);
}
