// The web build compiled into the executable, and the rules for serving it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellmar {

// One file of the web build, Brotli-compressed at build time.
struct EmbeddedAsset {
  const char* path;                  // key: "/" + the file's path inside the web build
  const unsigned char* compressed;
  std::size_t compressedSize;
  std::size_t size;                  // size once decompressed
};

// The generated table (host/tools/embed_assets), sorted by path.
std::span<const EmbeddedAsset> embeddedAssets();

struct Response {
  int status = 404;
  std::string contentType;
  std::string body;
};

// The content type for a key, from its extension.
std::string_view contentTypeFor(std::string_view path);

// Decompresses one asset; throws std::runtime_error when the data is damaged.
std::string decompress(const EmbeddedAsset& asset);

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets = embeddedAssets()) : assets_(assets) {}

  // The asset for an exact key, or null. Keys are matched as they are: no decoding, no
  // normalisation, so "/../x" and "/a//b" can never reach anything but the table.
  const EmbeddedAsset* find(std::string_view path) const;

  // The answer to a request path of the application's own origin: the asset with its content
  // type, or 404 with a short text for anything outside the table.
  Response serve(std::string_view path) const;

  std::span<const EmbeddedAsset> assets() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
};

}  // namespace quellmar
