// Observation points of the GTK back end. Only the test build installs an observer (the test
// probe, which reports these to the tests and lets them drive the window); the program has none.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "../update.h"

namespace quellmar {

class GtkProbe {
 public:
  virtual ~GtkProbe() = default;
  virtual void attach(GtkWindow* window, WebKitWebView* view) = 0;
  virtual void loaded(const char* uri) = 0;
  virtual void dialogShown(GtkDialog* dialog) = 0;
  // True when the probe took the address instead of the system browser.
  virtual bool openExternal(const char* uri) = 0;
  virtual void downloadFinished(const std::string& path) = 0;
  virtual void downloadFailed(const std::string& error) = 0;
};

std::unique_ptr<GtkProbe> makeTestProbe();

}  // namespace quellmar
