/*
 * Checks minisign signatures with libsodium. parseEncodedPublicKey decodes the configured Base64
 * into the text of a public-key file and passes it to parsePublicKey, which splits it with lines()
 * and keeps the 8-byte key id and the 32-byte Ed25519 key. verify splits the signature text the
 * same way. It checks the key id, then the Ed25519 signature over the data or over its BLAKE2b-512
 * hash, then the global signature that binds the trusted comment. Every refusal is thrown as
 * Error.
 */
#include "minisign.h"

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace quellmar::minisign {
namespace {

void ensureSodium() {
  // sodium_init returns 1 when the library is already initialised, which passes this check, so
  // verify can call it on every use.
  if (sodium_init() < 0) throw Error("the signature library could not start");
}

std::vector<unsigned char> fromBase64(std::string_view text, const char* what) {
  // Every 4 Base64 characters give at most 3 bytes, so this is room enough; the extra 3 cover a
  // final short group.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // Input left over after the decoded part counts as a failure, just as a decoder error does, so
  // trailing junk is refused rather than ignored.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    throw Error(std::string(what) + " is not valid Base64");
  out.resize(len);
  return out;
}

// Splits on '\n', drops a trailing '\r' and skips empty lines, so "a\r\n\nb" gives "a" and "b".
// The views point into `text`, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::string PublicKey::keyIdHex() const {
  // The id is stored little-endian and shown as one 64-bit number, without
  // leading zeros, the way the signing tool prints it in its key comments.
  std::uint64_t id = 0;
  // Byte 7 is shifted in first and becomes the most significant byte; bytes 01 00 00 00 00 00 00
  // 00 print as "1".
  for (int i = 7; i >= 0; --i) id = (id << 8) | keyId[static_cast<size_t>(i)];
  // At most 16 hex digits, plus the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(id));
  return buf;
}

PublicKey parsePublicKey(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() == 2 && ls[0].starts_with(kUntrusted)) ls.erase(ls.begin());
  if (ls.size() != 1) throw Error("the update key is not a minisign public key");
  const auto raw = fromBase64(ls[0], "the update key");
  // 42 bytes: the two-byte algorithm tag "Ed", the 8-byte key id, then the 32-byte key.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') throw Error("the update key is not a minisign Ed25519 public key");
  PublicKey key;
  std::copy(raw.begin() + 2, raw.begin() + 10, key.keyId.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return key;
}

PublicKey parseEncodedPublicKey(std::string_view base64) {
  if (base64.empty()) throw Error("this build has no update signing key");
  const auto file = fromBase64(base64, "the update key");
  return parsePublicKey(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

std::string verify(const PublicKey& key, std::string_view signature, std::string_view data) {
  ensureSodium();
  std::string decoded;
  auto ls = lines(signature);
  if (ls.size() == 1) {
    // The whole signature file may travel Base64-encoded, as one line.
    const auto raw = fromBase64(ls[0], "the signature");
    decoded.assign(raw.begin(), raw.end());
    // `ls` now views into `decoded`, which stays alive until the function returns.
    ls = lines(decoded);
  }
  if (ls.size() != 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted))
    throw Error("the signature is not a minisign signature");

  const auto sig = fromBase64(ls[1], "the signature");
  // 74 bytes: a two-byte algorithm tag, an 8-byte key id and a 64-byte Ed25519 signature. The tag
  // "ED" marks a signature over the hashed data.
  if (sig.size() != 74) throw Error("the signature is not a minisign signature");
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  if (!prehashed && !(sig[0] == 'E' && sig[1] == 'd')) throw Error("the signature uses an unknown algorithm");
  if (!std::equal(key.keyId.begin(), key.keyId.end(), sig.begin() + 2)) {
    PublicKey other;
    std::copy(sig.begin() + 2, sig.begin() + 10, other.keyId.begin());
    throw Error("the signature was made with another key (" + other.keyIdHex() + ", expected " + key.keyIdHex() + ")");
  }
  const unsigned char* edSig = sig.data() + 10;

  int ok;
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // crypto_generichash is BLAKE2b, and the prehashed form signs its full 64-byte output.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(edSig, hash, sizeof hash, key.key.data());
  } else {
    ok = crypto_sign_verify_detached(edSig, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.key.data());
  }
  if (ok != 0) throw Error("the signature does not match the downloaded file");

  // The trusted comment is bound to the signature by a second signature over both.
  const std::string_view comment = ls[2].substr(kTrusted.size());
  const auto global = fromBase64(ls[3], "the signature");
  if (global.size() != crypto_sign_BYTES) throw Error("the signature is not a minisign signature");
  // The global signature covers the 64 signature bytes followed by the comment text after its
  // prefix.
  std::vector<unsigned char> signedPart(edSig, edSig + crypto_sign_BYTES);
  signedPart.insert(signedPart.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global.data(), signedPart.data(), signedPart.size(), key.key.data()) != 0)
    throw Error("the signature's trusted comment does not verify");
  return std::string(comment);
}

}  // namespace quellmar::minisign
