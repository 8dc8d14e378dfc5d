// The self-update task: once per start, in the background, ask the update endpoint for a newer
// signed release and, if the player agrees, install it and restart.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "http.h"
#include "version.h"

namespace quellmar {

// Build-time update settings.
struct UpdateSettings {
  std::string endpoint;         // https://.../quellmar/latest.json
  std::string publicKey;        // Base64 of the minisign public-key file
  std::string caFile;           // certificates to trust instead of the system's (test builds)
  std::string target;           // the artifact this program installs, e.g. "linux-x86-64"
  std::string runningVersion;
};

// The artifact target of this build.
std::string_view buildTarget();

struct Artifact {
  std::string url;
  std::string signature;  // the minisign signature file's text
};

struct UpdateManifest {
  std::string version;
  Version parsed;
  std::optional<Artifact> artifact;  // for the requested target
};

// Parses the manifest; throws std::runtime_error with the reason.
UpdateManifest parseManifest(std::string_view json, std::string_view target);

enum class MessageKind { Info, Warning };

struct MessageDialog {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  std::vector<std::string> buttons;  // the first one accepts
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a modal message dialog and waits for it: the index of the pressed button, or -1 when
  // the dialog was closed otherwise. Called from the update task, never from the window's thread.
  virtual int ask(const MessageDialog& dialog) = 0;
};

class Installer {
 public:
  virtual ~Installer() = default;
  // Installs a verified artifact and arranges the restart; throws std::runtime_error on failure,
  // leaving the installed program as it was.
  virtual void install(const std::string& artifact) = 0;
};

// The texts the player sees.
MessageDialog updateAvailableDialog(const std::string& version);
MessageDialog updateFailedDialog(const std::string& error);

// The whole task; reports only through `err` and the dialogs.
void runUpdateTask(const UpdateSettings& settings, Http& http, Dialogs& dialogs, Installer& installer, std::ostream& err);

}  // namespace quellmar
