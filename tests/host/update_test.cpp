// The update task with stand-ins for the network, the dialogs and the installer: what the
// player sees and what goes to standard error, for each outcome.
#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "build_config.h"
#include "update.h"

using namespace quellmar;

namespace {

// Serves canned bodies by URL and records each URL asked for, in order, so tests can check which
// downloads ran and that a declined or failed run asked for nothing more. A URL with no answer
// throws an HttpError whose message shows up, unchanged, in the task's stderr lines.
struct FakeHttp : Http {
  std::map<std::string, std::string> answers;  // url -> body; a missing url fails
  std::vector<std::string> asked;
  std::string get(const HttpRequest& r) override {
    asked.push_back(r.url);
    auto it = answers.find(r.url);
    if (it == answers.end()) throw HttpError("Could not resolve host: updates.invalid");
    return it->second;
  }
};

// Records each dialog shown. A dialog with more than one button returns `answer`: 0 for the first
// button, 1 for the second, and -1 for a dialog closed without a choice. A single-button notice
// always returns 0.
struct FakeDialogs : Dialogs {
  std::vector<MessageDialog> shown;
  int answer = -1;
  int ask(const MessageDialog& d) override {
    shown.push_back(d);
    return d.buttons.size() > 1 ? answer : 0;
  }
};

// Collects installed artifacts. When `failWith` is non-empty it throws with that text instead,
// which lets tests check how the task reports an install failure.
struct FakeInstaller : Installer {
  std::vector<std::string> installed;
  std::string failWith;
  void install(const std::string& artifact) override {
    if (!failWith.empty()) throw std::runtime_error(failWith);
    installed.push_back(artifact);
  }
};

// A signing key of the test's own and the build key's Base64 form for it.
struct Signer {
  // A fresh key pair for each Signer, so each Scenario verifies against a key of its own.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // The same eight-byte key id goes into the public key line and the signature line.
  unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Signer() {
    // sodium_init must succeed before keys are made. It returns 1 when libsodium is already
    // initialised, which is why the check is >= 0 rather than == 0.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  static std::string b64(const unsigned char* d, size_t n) {
    // sodium_base64_ENCODED_LEN counts the terminating NUL, so the buffer is one byte longer than
    // the text. The resize below drops that byte.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), d, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
  }
  // Builds a two-line public key file: a comment line, then the Base64 of a two-byte tag, the key
  // id and the public key. The whole file is then Base64-encoded again to form the build's key
  // setting.
  std::string buildKey() const {
    std::vector<unsigned char> raw{'E', 'd'};
    raw.insert(raw.end(), id, id + 8);
    raw.insert(raw.end(), pk, pk + sizeof pk);
    const std::string file = "untrusted comment: minisign public key 0807060504030201\n" + b64(raw.data(), raw.size()) + "\n";
    return b64(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  }
  // Signs a generichash of the data rather than the data itself, so changing any byte of the data
  // makes the first signature stop matching. The second signature covers that signature's bytes
  // followed by the trusted comment text.
  std::string sign(const std::string& data) const {
    unsigned char hash[64], sig[64], global[64];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    std::vector<unsigned char> line{'E', 'D'};
    line.insert(line.end(), id, id + 8);
    line.insert(line.end(), sig, sig + 64);
    const std::string comment = "release";
    std::vector<unsigned char> both(sig, sig + 64);
    both.insert(both.end(), comment.begin(), comment.end());
    crypto_sign_detached(global, nullptr, both.data(), both.size(), sk);
    return "untrusted comment: x\n" + b64(line.data(), line.size()) + "\ntrusted comment: " + comment + "\n" + b64(global, 64) + "\n";
  }
};

// A JSON string literal.
std::string quoted(const std::string& s) {
  // Escapes only newline, double quote and backslash. That is enough for signature files, whose
  // newlines must become \n to stay inside one JSON string.
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') { out += '\\'; out += c; }
    else out += c;
  }
  return out + "\"";
}

const std::string kEndpoint = "https://updates.test/quellmar/latest.json";
const std::string kArtifactUrl = "https://updates.test/quellmar/quellmar-character-tool-1.0.100";
const std::string kArtifact = "new program bytes";

// The Windows entry is always present and carries a placeholder signature, so the task has to
// choose the entry named by the settings' platform. The linux-x86-64 entry is added only when
// withLinux is true.
std::string manifest(const std::string& version, const std::string& signature, bool withLinux = true) {
  std::string forLinux = withLinux ? R"(, "linux-x86-64": {"url": ")" + kArtifactUrl + R"(", "signature": )" +
                                      quoted(signature) + "}"
                                : "";
  return R"({"version": ")" + version + R"(", "artifacts": {"windows-x86-64": {"url": "https://updates.test/setup.exe", "signature": "x"})" +
         forLinux + "}}";
}

// Members are built in declaration order, so the Signer, and with it sodium_init, exists before
// the constructor body copies its build key into settings. The settings give the running version
// 1.0.32 on linux-x86-64.
struct Scenario {
  Signer signer;
  FakeHttp http;
  FakeDialogs dialogs;
  FakeInstaller installer;
  std::ostringstream err;
  UpdateSettings settings{kEndpoint, "", "", "linux-x86-64", "1.0.32"};
  Scenario() { settings.publicKey = signer.buildKey(); }
  // The signature is always over `artifact`. Serving other bytes at kArtifactUrl therefore
  // produces a download that does not match.
  void announce(const std::string& version, const std::string& artifact = kArtifact) {
    http.answers[kEndpoint] = manifest(version, signer.sign(artifact));
  }
  void go() { runUpdateTask(settings, http, dialogs, installer, err); }
};

}  // namespace

// The endpoint has no answer, so the first request throws. The result is one "check failed" line,
// no dialog, and only the manifest URL asked for.
TEST(UpdateTask, NoNetworkWritesOneCheckFailedLineAndShowsNothing) {
  Scenario r;
  r.go();
  EXPECT_EQ(r.err.str(), "update check failed: Could not resolve host: updates.invalid\n");
  EXPECT_TRUE(r.dialogs.shown.empty());
  EXPECT_EQ(r.http.asked, std::vector<std::string>{kEndpoint});
}

TEST(UpdateTask, TheRunningOrAnOlderVersionIsSilent) {
  // Equal, older-patch and older-major versions all end after the manifest: no dialog, no output,
  // and one request.
  for (const char* v : {"1.0.32", "1.0.31", "0.9.99"}) {
    Scenario r;
    r.announce(v);
    r.go();
    EXPECT_EQ(r.err.str(), "") << v;
    EXPECT_TRUE(r.dialogs.shown.empty()) << v;
    EXPECT_EQ(r.http.asked.size(), 1u) << v;
  }
}

TEST(UpdateTask, ANewerVersionAsksWithTheExactText) {
  Scenario r;
  r.announce("1.0.100");
  // Index 1 is the second button, "Not now".
  r.dialogs.answer = 1;  // Not now
  r.go();
  ASSERT_EQ(r.dialogs.shown.size(), 1u);
  const auto& d = r.dialogs.shown[0];
  EXPECT_EQ(d.title, "Update available");
  EXPECT_EQ(d.text,
            "Version 1.0.100 is ready to install.\n\nThe app will close, update, and reopen. Your characters are saved "
            "separately and are not touched.");
  EXPECT_EQ(d.kind, MessageKind::Info);
  EXPECT_EQ(d.buttons, (std::vector<std::string>{"Update now", "Not now"}));
  // Declining asks nothing more of the network and installs nothing.
  EXPECT_EQ(r.http.asked, std::vector<std::string>{kEndpoint});
  EXPECT_TRUE(r.installer.installed.empty());
  EXPECT_EQ(r.err.str(), "");
}

TEST(UpdateTask, ClosingTheQuestionIsDeclining) {
  Scenario r;
  r.announce("1.0.100");
  r.dialogs.answer = -1;
  r.go();
  EXPECT_EQ(r.http.asked.size(), 1u);
  EXPECT_TRUE(r.installer.installed.empty());
}

// The served bytes are exactly the signed ones, so install receives them as they are. Only one
// dialog is shown, because a successful install shows no notice.
TEST(UpdateTask, AcceptingInstallsTheVerifiedArtifact) {
  Scenario r;
  r.announce("1.0.100");
  r.http.answers[kArtifactUrl] = kArtifact;
  r.dialogs.answer = 0;
  r.go();
  EXPECT_EQ(r.installer.installed, std::vector<std::string>{kArtifact});
  EXPECT_EQ(r.http.asked, (std::vector<std::string>{kEndpoint, kArtifactUrl}));
  EXPECT_EQ(r.err.str(), "");
  EXPECT_EQ(r.dialogs.shown.size(), 1u);
}

// The appended text changes the hash, so verification fails after the download. The second dialog
// is a one-button warning, and the installer is never called.
TEST(UpdateTask, ATamperedArtifactIsNeverInstalled) {
  Scenario r;
  r.announce("1.0.100");
  r.http.answers[kArtifactUrl] = kArtifact + " with a payload";
  r.dialogs.answer = 0;
  r.go();
  EXPECT_TRUE(r.installer.installed.empty());
  EXPECT_EQ(r.err.str(), "update failed: the signature does not match the downloaded file\n");
  ASSERT_EQ(r.dialogs.shown.size(), 2u);
  const auto& d = r.dialogs.shown[1];
  EXPECT_EQ(d.title, "Update failed");
  EXPECT_EQ(d.text,
            "The update could not be installed: the signature does not match the downloaded file\n\nThe current version "
            "still works.");
  EXPECT_EQ(d.kind, MessageKind::Warning);
  EXPECT_EQ(d.buttons, std::vector<std::string>{"OK"});
}

// A download that throws and an installer that throws both give the same "update failed:" stderr
// line and the same warning dialog, each carrying the thrown message.
TEST(UpdateTask, DownloadAndInstallFailuresAreReportedTheSameWay) {
  Scenario missing;
  missing.announce("1.0.100");
  missing.dialogs.answer = 0;
  missing.go();
  EXPECT_EQ(missing.err.str(), "update failed: Could not resolve host: updates.invalid\n");
  EXPECT_EQ(missing.dialogs.shown.back().title, "Update failed");

  Scenario refused;
  refused.announce("1.0.100");
  refused.http.answers[kArtifactUrl] = kArtifact;
  refused.dialogs.answer = 0;
  refused.installer.failWith = "cannot replace the installed program: Permission denied";
  refused.go();
  EXPECT_EQ(refused.err.str(), "update failed: cannot replace the installed program: Permission denied\n");
  EXPECT_EQ(refused.dialogs.shown.back().text,
            "The update could not be installed: cannot replace the installed program: Permission denied\n\nThe current "
            "version still works.");
}

// Each body breaks one manifest rule. Each is reported as a failed check with no dialog, because
// the task stops before asking the player.
TEST(UpdateTask, BadManifestsFailTheCheck) {
  const std::pair<std::string, std::string> cases[] = {
      {"<!doctype html>", "update check failed: the update manifest is not a JSON object\n"},
      {R"({"notes": "x"})", "update check failed: the update manifest names no version\n"},
      {R"({"version": "1.1"})", "update check failed: the update manifest's version \"1.1\" is not a three-part version\n"},
      {R"({"version": "2.0.0", "artifacts": {"windows-x86-64": {"url": "u", "signature": "s"}}})",
       "update check failed: the update manifest offers no download for linux-x86-64\n"},
      {R"({"version": "2.0.0", "artifacts": {"linux-x86-64": {"url": "u"}}})",
       "update check failed: the update manifest's linux-x86-64 entry lacks its url or signature\n"},
  };
  for (const auto& [body, line] : cases) {
    Scenario r;
    r.http.answers[kEndpoint] = body;
    r.go();
    EXPECT_EQ(r.err.str(), line) << body;
    EXPECT_TRUE(r.dialogs.shown.empty());
  }
}

// A missing key or a plain-http endpoint stops the task before any request is made.
TEST(UpdateTask, WithoutAUsableKeyOrEndpointTheUpdaterIsUnavailable) {
  Scenario noKey;
  noKey.settings.publicKey = "";
  noKey.go();
  EXPECT_EQ(noKey.err.str(), "updater unavailable: this build has no update signing key\n");
  EXPECT_TRUE(noKey.http.asked.empty());

  Scenario plain;
  plain.settings.endpoint = "http://updates.test/quellmar/latest.json";
  plain.go();
  EXPECT_EQ(plain.err.str(), "updater unavailable: the update endpoint is not an https address\n");
  EXPECT_TRUE(plain.http.asked.empty());
}

// Checks build_config's constants: the endpoint is https on the loopback address with the expected
// path, and a CA file is named.
TEST(UpdateTask, TheTestBuildPointsAtItsOwnHttpsServer) {
  const std::string endpoint = kUpdateEndpoint;
  EXPECT_EQ(endpoint.rfind("https://127.0.0.1:", 0), 0u) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/quellmar/latest.json"));
  EXPECT_NE(std::string(kUpdateCaFile), "");
}
