// Verification of detached minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quellmar::minisign {

// Raised for every refusal; the text is shown to the player inside the update-failed message.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
  std::string keyIdHex() const;  // as the signing tool prints it
};

// Parses the text of a public-key file: an untrusted-comment line, then the key line. A lone
// key line is accepted too.
PublicKey parsePublicKey(std::string_view text);

// Parses the configured form of the key: the Base64 encoding of the whole public-key file.
PublicKey parseEncodedPublicKey(std::string_view base64);

// Verifies a detached signature (the text of a .minisig file, or that text Base64-encoded) for
// the given bytes: the key id must be the key's, the signature must hold for the bytes (or their
// prehash), and the trusted comment must carry a valid global signature. Returns the trusted
// comment; throws Error otherwise.
std::string verify(const PublicKey& key, std::string_view signature, std::string_view data);

}  // namespace quellmar::minisign
