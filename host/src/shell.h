// The window and web view, behind an interface of our own: the start-up sequence and the update
// task talk to this, and each platform supplies one back end (GTK + WebKitGTK on Linux).
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "assets.h"
#include "identity.h"
#include "update.h"

namespace quellmar {

// The web view could not be brought up; the text is the platform's own explanation.
struct WebViewUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Shell : public Dialogs {
 public:
  ~Shell() override = default;

  // Brings up the toolkit. Throws std::runtime_error when that fails.
  virtual void start(int& argc, char**& argv) = 0;

  // Creates the window and its web view on the start page, served from `assets` on the
  // application's own origin with the host markers injected. Throws WebViewUnavailable or
  // std::runtime_error.
  virtual void openWindow(const WindowConfig& config) = 0;

  // Runs the event loop until the window is closed (or a restart is requested). Throws
  // WebViewUnavailable when the web view dies before the page could load.
  virtual void run() = 0;

  // From any thread: close the window without asking the page, end the event loop, and leave
  // `restartPath()` set so that start-up hands over to that executable.
  virtual void requestRestart(const std::filesystem::path& executable) = 0;
  virtual std::filesystem::path restartPath() const = 0;
};

// The back end of this platform.
std::unique_ptr<Shell> makeShell(const AssetTable& assets);

}  // namespace quellmar
