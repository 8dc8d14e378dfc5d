// Signature checks: keys and signatures made here with libsodium in both minisign forms, and
// signatures made by the minisign tool itself with the test build's key.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_config.h"
#include "minisign.h"

namespace fs = std::filesystem;
namespace ms = quellmar::minisign;

namespace {

// Encodes with standard Base64 and padding; libsodium's length counts a closing NUL, which the
// resize drops.
std::string b64(const unsigned char* data, size_t len) {
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Each instance gets a fresh random key pair and a random 8-byte key id, so two TestKeys differ
// unless a test copies an id across.
struct TestKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  TestKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  // Builds the public key file: the two bytes "Ed", the key id and the public key, Base64-encoded
  // under an untrusted comment line.
  std::string publicFile() const {
    std::vector<unsigned char> raw{'E', 'd'};
    raw.insert(raw.end(), id.begin(), id.end());
    raw.insert(raw.end(), pk.begin(), pk.end());
    return "untrusted comment: minisign public key\n" + b64(raw.data(), raw.size()) + "\n";
  }

  ms::PublicKey key() const { return ms::parsePublicKey(publicFile()); }

  // The text of a .minisig file for `data`.
  std::string sign(const std::string& data, bool prehashed, const std::string& comment = "timestamp:1 file:x",
                   char algorithm = 0) const {
    unsigned char sig[crypto_sign_BYTES];
    // In the prehashed form the signature covers a 64-byte BLAKE2b hash of the data; in the other
    // it covers the data itself.
    if (prehashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk.data());
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk.data());
    }
    // The line starts with "ED" for prehashed or "Ed" for plain, unless `algorithm` forces another
    // letter, followed by the key id and the 64-byte signature.
    std::vector<unsigned char> line{'E', static_cast<unsigned char>(algorithm ? algorithm : prehashed ? 'D' : 'd')};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig, sig + sizeof sig);
    // The global signature covers the first signature followed by the trusted comment text, which
    // ties the comment to that exact signature.
    std::vector<unsigned char> global(sig, sig + sizeof sig);
    global.insert(global.end(), comment.begin(), comment.end());
    unsigned char globalSig[crypto_sign_BYTES];
    crypto_sign_detached(globalSig, nullptr, global.data(), global.size(), sk.data());
    return "untrusted comment: signature from test key\n" + b64(line.data(), line.size()) + "\ntrusted comment: " + comment +
           "\n" + b64(globalSig, sizeof globalSig) + "\n";
  }
};

// Begins with the ELF magic and is long enough that byte 100, which a test flips, lies inside it.
const std::string kData = std::string("\x7f" "ELF", 4) + std::string(5000, 'x') + "release";

// Returns the error text of a refused verify, or an empty string when the signature is accepted,
// so tests can compare exact messages.
std::string refusal(const ms::PublicKey& key, const std::string& sig, const std::string& data) {
  try {
    ms::verify(key, sig, data);
  } catch (const ms::Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Minisign, BothSignatureFormsVerify) {
  TestKey k;
  EXPECT_EQ(ms::verify(k.key(), k.sign(kData, true), kData), "timestamp:1 file:x");
  EXPECT_EQ(ms::verify(k.key(), k.sign(kData, false), kData), "timestamp:1 file:x");
  // Windows line ends and a signature file sent Base64-encoded as a whole are accepted too.
  std::string crlf;
  for (char c : k.sign(kData, true)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_NO_THROW(ms::verify(k.key(), crlf, kData));
  const std::string whole = k.sign(kData, true);
  EXPECT_NO_THROW(ms::verify(k.key(), b64(reinterpret_cast<const unsigned char*>(whole.data()), whole.size()), kData));
}

TEST(Minisign, ChangedDataIsRefused) {
  TestKey k;
  for (bool prehashed : {true, false}) {
    std::string tampered = kData;
    // Flipping one bit and appending one byte must each break the match, in both forms.
    tampered[100] ^= 1;
    EXPECT_EQ(refusal(k.key(), k.sign(kData, prehashed), tampered), "the signature does not match the downloaded file");
    EXPECT_EQ(refusal(k.key(), k.sign(kData, prehashed), kData + "x"), "the signature does not match the downloaded file");
  }
}

TEST(Minisign, AnotherKeyIsRefusedByItsId) {
  TestKey ours, theirs;
  const auto why = refusal(ours.key(), theirs.sign(kData, true), kData);
  // An rfind at position 0 checks that the message starts with the prefix; the message must also
  // name our key's id.
  EXPECT_EQ(why.rfind("the signature was made with another key (", 0), 0u) << why;
  EXPECT_NE(why.find(ours.key().keyIdHex()), std::string::npos);
  // Same id, different key: the id alone proves nothing.
  TestKey impostor;
  impostor.id = ours.id;
  // Here the id check passes, so the refusal comes from the signature itself.
  EXPECT_EQ(refusal(ours.key(), impostor.sign(kData, true), kData), "the signature does not match the downloaded file");
}

TEST(Minisign, TheTrustedCommentIsBoundToTheSignature) {
  TestKey k;
  std::string sig = k.sign(kData, true, "timestamp:1 file:quellmar 1.0.100");
  const auto at = sig.find("1.0.100");
  // Only the trusted comment's text changes, here "1.0.100" to "9.9.999", which keeps the first
  // signature valid but breaks the global one.
  sig.replace(at, 7, "9.9.999");
  EXPECT_EQ(refusal(k.key(), sig, kData), "the signature's trusted comment does not verify");
}

TEST(Minisign, MalformedInputIsRefused) {
  TestKey k;
  const std::string good = k.sign(kData, true);
  EXPECT_EQ(refusal(k.key(), "", kData), "the signature is not a minisign signature");
  // AAAA decodes to three bytes, far short of an algorithm, key id and signature, so it is not
  // taken for a signature.
  EXPECT_EQ(refusal(k.key(), "untrusted comment: x\nAAAA\n", kData), "the signature is not a minisign signature");
  EXPECT_EQ(refusal(k.key(), k.sign(kData, false, "c", 'X'), kData), "the signature uses an unknown algorithm");
  // Cutting at the last "trusted comment" leaves a signature with neither a trusted comment nor a
  // global signature.
  EXPECT_EQ(refusal(k.key(), good.substr(0, good.rfind("trusted comment")), kData), "the signature is not a minisign signature");
  EXPECT_THROW(ms::parsePublicKey("not a key"), ms::Error);
  EXPECT_THROW(ms::parseEncodedPublicKey(""), ms::Error);
  EXPECT_THROW(ms::parseEncodedPublicKey("!!!!"), ms::Error);
}

TEST(Minisign, KeyIdsPrintWithoutLeadingZerosLikeTheSigningTool) {
  ms::PublicKey k;
  // keyIdHex prints the bytes from last to first, so the first byte 0x26 ends the string and the
  // last byte's leading zero is dropped.
  k.keyId = {0x26, 0xBD, 0x5C, 0xD1, 0x89, 0x3B, 0x2F, 0x0D};  // little-endian, top nibble zero
  EXPECT_EQ(k.keyIdHex(), "D2F3B89D15CBD26");
  k.keyId = {0x01, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(k.keyIdHex(), "1");
}

TEST(Minisign, TheBuildKeyIsTheBase64OfThePublicKeyFile) {
  ASSERT_EQ(std::string(quellmar::kUpdatePublicKey).size(), 152u);
  const auto key = ms::parseEncodedPublicKey(quellmar::kUpdatePublicKey);
  const fs::path pub = fs::path(QUELLMAR_TEST_FIXTURE) / "update.pub";
  std::ifstream in(pub);
  std::string header;
  std::getline(in, header);
  // The fixture's first line, its untrusted comment, must contain the id parsed from the build's
  // key, which ties the constant to the fixture key.
  EXPECT_NE(header.find(key.keyIdHex()), std::string::npos) << header;
}

TEST(Minisign, SignaturesMadeByTheSigningToolVerify) {
  const fs::path dir = fs::path(QUELLMAR_TEST_FIXTURE);
  const fs::path work = fs::temp_directory_path() / ("quellmar-ms-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path file = work / "artifact";
  std::ofstream(file, std::ios::binary) << kData;
  const auto key = ms::parseEncodedPublicKey(quellmar::kUpdatePublicKey);
  // The default form signs prehashed, and "-l" signs the legacy form over the data itself.
  for (const char* form : {"", "-l "}) {
    const fs::path sig = work / (std::string(*form ? "legacy" : "prehashed") + ".minisig");
    // Needs the minisign tool on the path; paths are single-quoted for the shell, and -t sets the
    // trusted comment that verify must return.
    const std::string cmd = std::string("minisign -S ") + form + "-s '" + (dir / "update.key").string() + "' -m '" + file.string() +
                            "' -x '" + sig.string() + "' -t 'release 1.0.100' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(sig);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(ms::verify(key, text.str(), kData), "release 1.0.100") << form;
    // Each tool-made signature must also refuse the data with one extra byte.
    EXPECT_THROW(ms::verify(key, text.str(), kData + "!"), ms::Error) << form;
  }
  fs::remove_all(work);
}
