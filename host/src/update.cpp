/*
 * Implements the single pass that runUpdateTask makes. It checks the build's endpoint, key and
 * version, then fetches and parses the JSON manifest. Only for a newer version that the player
 * accepts does it download the artifact, verify its minisign signature and pass it to the
 * Installer. Failures before the dialog go only to `err`; failures after it also reach the player
 * through updateFailedDialog. parseManifest picks the artifact entry keyed by the target string.
 */
#include "update.h"

#include <boost/json.hpp>

#include "minisign.h"

namespace quellmar {
namespace json = boost::json;

namespace {

// Size caps passed in the request to http.get: 256 KiB for the manifest and 512 MiB for the
// artifact.
constexpr std::size_t kManifestLimit = 256 * 1024;
constexpr std::size_t kArtifactLimit = 512ull * 1024 * 1024;

// Returns a pointer into `o`, or null when the key is absent or its value is not a string; the
// pointer is valid only as long as `o` is.
const json::string* stringAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? &it->value().get_string() : nullptr;
}

}  // namespace

std::string_view buildTarget() {
#if defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "windows-x86-64";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86-64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "unsupported";
#endif
}

UpdateManifest parseManifest(std::string_view text, std::string_view target) {
  json::error_code ec;
  json::parse_options opts;
  // Caps the nesting depth, so a deeply nested document is refused as a parse error instead of
  // being built.
  opts.max_depth = 16;
  json::value doc = json::parse(text, ec, {}, opts);
  if (ec || !doc.is_object()) throw std::runtime_error("the update manifest is not a JSON object");
  const auto& root = doc.get_object();

  UpdateManifest m;
  const auto* version = stringAt(root, "version");
  if (!version) throw std::runtime_error("the update manifest names no version");
  m.version = std::string(*version);
  auto parsed = parseVersion(m.version);
  if (!parsed) throw std::runtime_error("the update manifest's version \"" + m.version + "\" is not a three-part version");
  m.parsed = *parsed;

  auto artifacts = root.find("artifacts");
  // A missing or non-object "artifacts" member, or no entry for `target`, leaves `artifact` empty
  // without an error, and runUpdateTask decides whether that matters. An entry that is present
  // must carry both strings.
  if (artifacts != root.end() && artifacts->value().is_object()) {
    auto entry = artifacts->value().get_object().find(target);
    if (entry != artifacts->value().get_object().end() && entry->value().is_object()) {
      const auto& a = entry->value().get_object();
      const auto* url = stringAt(a, "url");
      const auto* sig = stringAt(a, "signature");
      if (!url || !sig) throw std::runtime_error("the update manifest's " + std::string(target) + " entry lacks its url or signature");
      m.artifact = Artifact{std::string(*url), std::string(*sig)};
    }
  }
  return m;
}

MessageDialog updateAvailableDialog(const std::string& version) {
  return {"Update available",
          "Version " + version +
              " is ready to install.\n\nThe app will close, update, and reopen. Your characters are saved separately and "
              "are not touched.",
          MessageKind::Info,
          {"Update now", "Not now"}};
}

MessageDialog updateFailedDialog(const std::string& error) {
  return {"Update failed", "The update could not be installed: " + error + "\n\nThe current version still works.",
          MessageKind::Warning, {"OK"}};
}

void runUpdateTask(const UpdateSettings& s, Http& http, Dialogs& dialogs, Installer& installer, std::ostream& err) {
  // 1. The updater: its key and endpoint must make sense before anything is asked of the network.
  minisign::PublicKey key;
  // Versions compare part by part as numbers, so 1.10.0 is newer than 1.9.5.
  Version running;
  try {
    if (!s.endpoint.starts_with("https://")) throw std::runtime_error("the update endpoint is not an https address");
    key = minisign::parseEncodedPublicKey(s.publicKey);
    auto v = parseVersion(s.runningVersion);
    if (!v) throw std::runtime_error("the running version is not a three-part version");
    running = *v;
  } catch (const std::exception& e) {
    err << "updater unavailable: " << e.what() << std::endl;
    return;
  }

  // 2. The manifest.
  UpdateManifest manifest;
  try {
    manifest = parseManifest(http.get({s.endpoint, kManifestLimit, 30, "application/json"}), s.target);
    // A missing download is an error only when the manifest is newer; an equal or older manifest
    // without one simply means no update.
    if (manifest.parsed > running && !manifest.artifact)
      throw std::runtime_error("the update manifest offers no download for " + s.target);
  } catch (const std::exception& e) {
    err << "update check failed: " << e.what() << std::endl;
    return;
  }

  // 3. Only a newer version is offered.
  if (!(manifest.parsed > running)) return;

  // 4, 5. Ask; anything but "Update now" leaves it for the next start.
  if (dialogs.ask(updateAvailableDialog(manifest.version)) != 0) return;

  // 6, 7. Download, verify, install. Nothing reaches the disk before the signature holds.
  try {
    // The whole artifact is held in memory, up to the limit, and must pass verify before install
    // receives it.
    const std::string artifact = http.get({manifest.artifact->url, kArtifactLimit, 1800, ""});
    minisign::verify(key, manifest.artifact->signature, artifact);
    installer.install(artifact);
  } catch (const std::exception& e) {
    err << "update failed: " << e.what() << std::endl;
    // The answer is ignored: this dialog only reports, and the current program keeps running.
    dialogs.ask(updateFailedDialog(e.what()));
  }
}

}  // namespace quellmar
