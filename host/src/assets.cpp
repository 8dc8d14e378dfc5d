/*
 * Serves the compressed web build from memory: serve maps "/" to "/index.html", finds the exact
 * key by binary search over the sorted table, decompresses the hit and labels it by its extension.
 * A miss is a plain 404, and a damaged asset throws from decompress.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace quellmar {

std::string_view contentTypeFor(std::string_view path) {
  struct Type { std::string_view ext, type; };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last path segment counts, and it must be longer than the extension: "/app.js" is
  // JavaScript, while "/.js" and "/x.js/y" both get application/octet-stream.
  for (const auto& t : types)
    if (name.size() > t.ext.size() && name.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

std::string decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t size = asset.size;
  // An empty file still has a (tiny) compressed stream; the decoder accepts a null buffer for it.
  auto* target = size ? reinterpret_cast<uint8_t*>(out.data()) : nullptr;
  // A successful decode must also fill exactly the recorded size, or the asset is reported as
  // damaged.
  if (BrotliDecoderDecompress(asset.compressedSize, asset.compressed, &size, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size)
    throw std::runtime_error(std::string("embedded asset is damaged: ") + asset.path);
  return out;
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // Needs the table sorted in std::string_view order; lower_bound gives the first key not less
  // than the request, hence the equality check below.
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  return it != assets_.end() && std::string_view(it->path) == path ? &*it : nullptr;
}

Response AssetTable::serve(std::string_view path) const {
  // The folder itself stands for its document, as on the static web host.
  const EmbeddedAsset* asset = find(path == "/" ? std::string_view("/index.html") : path);
  if (!asset) return {404, "text/plain; charset=utf-8", "Not found"};
  return {200, std::string(contentTypeFor(asset->path)), decompress(*asset)};
}

}  // namespace quellmar
