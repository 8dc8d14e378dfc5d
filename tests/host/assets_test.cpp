// The asset table: every file of the web build, byte for byte, with its content type, and
// nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets.h"

namespace fs = std::filesystem;
using quellmar::AssetTable;

namespace {

// Reads in binary mode so the comparison below sees the exact bytes, with no line-end translation.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path kWeb = QUELLMAR_TEST_WEB_DIR;

}  // namespace

TEST(Assets, EveryFileOfTheWebBuildIsServedByteForByte) {
  AssetTable table;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kWeb)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // A key is the path under the web folder with a leading slash and forward slashes on any
    // platform, so icons/icon-192.png becomes "/icons/icon-192.png".
    const std::string key = "/" + fs::relative(entry.path(), kWeb).generic_string();
    const auto answer = table.serve(key);
    ASSERT_EQ(answer.status, 200) << key;
    EXPECT_EQ(answer.body, readFile(entry.path())) << key;
  }
  // Equal counts, with every build file found above, mean the table holds no asset that is not in
  // the build.
  EXPECT_EQ(table.assets().size(), files);
  // These names must exist whatever the folder holds, so a build that drops one fails here even
  // though the loop above passes.
  for (const char* key : {"/index.html", "/app.js", "/sw.js", "/manifest.webmanifest", "/icons/icon-192.png",
                          "/icons/icon-512.png", "/icons/maskable-512.png", "/sheet.js", "/sheet.wasm"})
    EXPECT_NE(table.find(key), nullptr) << key;
}

TEST(Assets, ContentTypesFollowTheExtension) {
  AssetTable table;
  EXPECT_EQ(table.serve("/index.html").contentType, "text/html; charset=utf-8");
  EXPECT_EQ(table.serve("/app.js").contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(table.serve("/manifest.webmanifest").contentType, "application/manifest+json");
  EXPECT_EQ(table.serve("/icons/icon-512.png").contentType, "image/png");
  EXPECT_EQ(table.serve("/sheet.wasm").contentType, "application/wasm");
  EXPECT_EQ(table.serve("/styles.css").contentType, "text/css; charset=utf-8");
  EXPECT_EQ(quellmar::contentTypeFor("/data.json"), "application/json");
  // A path with no extension, or a name that is only an extension like "/.wasm", falls back to the
  // generic binary type.
  EXPECT_EQ(quellmar::contentTypeFor("/notes"), "application/octet-stream");
  EXPECT_EQ(quellmar::contentTypeFor("/.wasm"), "application/octet-stream");
}

TEST(Assets, PathsOutsideTheTableAnswerNotFound) {
  AssetTable table;
  // Each shape is refused: parent steps, plain or percent-encoded; doubled or trailing slashes; a
  // missing leading slash; other letter case; a query; an encoded NUL; and bare folder names.
  for (const char* path : {"/../x", "/..", "/%2e%2e/x", "/js/../index.html", "//index.html", "/index.html/", "index.html",
                           "/INDEX.HTML", "/index.html?x=1", "", "/js", "/icons/", "/etc/passwd", "/index.html%00"}) {
    const auto answer = table.serve(path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8") << path;
  }
  // The folder itself stands for its document.
  EXPECT_EQ(table.serve("/").body, table.serve("/index.html").body);
}

TEST(Assets, DamagedDataIsRefusedNotServed) {
  static const unsigned char junk[] = {0xff, 0xfe, 0xfd, 0x00, 0x11};
  // The table is built from this one entry instead of the build's assets, and serving its junk
  // bytes must throw rather than answer with them.
  const quellmar::EmbeddedAsset broken[] = {{"/broken.txt", junk, sizeof junk, 10}};
  AssetTable table(broken);
  EXPECT_THROW(table.serve("/broken.txt"), std::runtime_error);
}
