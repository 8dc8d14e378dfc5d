// The application's identity and its one window, fixed at build time.
#pragma once

#include <string_view>

namespace quellmar {

inline constexpr std::string_view kProductName = "Quellmar Character Tool";
// Also names the web view's per-user data folder, so local storage outlives updates.
inline constexpr std::string_view kAppId = "dev.palvrin.quellmar";
inline constexpr std::string_view kPublisher = "Palvrin";
inline constexpr std::string_view kShortDescription = "Character sheet desktop app";
inline constexpr std::string_view kExecutableName = "quellmar-character-tool";

// The running version: "1.0.32" in the program; the test build also makes a later version of
// itself to update to, so the value lives in its own translation unit.
std::string_view runningVersion();

struct WindowConfig {
  std::string_view label;
  std::string_view startPage;  // served as "/" + startPage
  std::string_view title;
  int width, height;
  int minWidth, minHeight;
};

inline constexpr WindowConfig kMainWindow{"main", "index.html", "Hollmere \u00b7 Character Tool", 1440, 920, 360, 520};

// The page's own origin inside the host. A scheme of our own keeps every request inside the
// executable; the back end registers it as secure so local storage and crypto.randomUUID work.
inline constexpr std::string_view kScheme = "quellmar";
inline constexpr std::string_view kOriginHost = "app";

// Global markers injected into every page. Their presence tells the page's registration script
// that it runs inside the desktop host, where a service worker would only serve stale copies.
inline constexpr std::string_view kHostMarkerScript =
    "Object.defineProperty(window, '__QUELLMAR_HOST__', {value: Object.freeze({app: 'dev.palvrin.quellmar', "
    "platform: 'linux'}), enumerable: false, configurable: false, writable: false});";

}  // namespace quellmar
