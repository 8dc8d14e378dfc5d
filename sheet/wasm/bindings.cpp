// The WebAssembly entry points: events in as JSON text, effects out as JSON text. The platform
// calls back into the page's JavaScript synchronously.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "sheet/app/app.hpp"
#include "sheet/app/timing.hpp"

// clang-format off
EM_JS(char*, hm_storage_get, (const char* key), {
  const v = Module.platform.storageGet(UTF8ToString(key));
  if (v === null || v === undefined) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(int, hm_storage_set, (const char* key, const char* value), {
  return Module.platform.storageSet(UTF8ToString(key), UTF8ToString(value)) ? 1 : 0;
});
EM_JS(double, hm_now, (), { return Date.now(); });
EM_JS(char*, hm_local_time, (), {
  const v = Module.platform.localTimeHM();
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(char*, hm_uuid, (), {
  const v = Module.platform.randomUUID();
  if (!v) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});
EM_JS(void, hm_console_error, (const char* text), { console.error(UTF8ToString(text)); });
// clang-format on

namespace {

std::optional<std::string> take(char* p) {
  if (!p) return std::nullopt;
  std::string s(p);
  std::free(p);
  return s;
}

class WebPlatform : public hm::Platform {
 public:
  std::optional<std::string> storageGet(const std::string& key) override { return take(hm_storage_get(key.c_str())); }
  bool storageSet(const std::string& key, const std::string& value) override {
    return hm_storage_set(key.c_str(), value.c_str()) != 0;
  }
  double nowMs() override { return hm_now(); }
  std::string localTimeHM() override { return take(hm_local_time()).value_or(""); }
  std::optional<std::string> randomUUID() override { return take(hm_uuid()); }
  void consoleError(const std::string& text) override { hm_console_error(text.c_str()); }
};

WebPlatform* platform() {
  static WebPlatform p;
  return &p;
}
hm::App& app() {
  static hm::App a(*platform());
  return a;
}

char* out(const hm::Array& effects) {
  std::string s = hm::stringify(effects);
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* sheet_start() { return out(app().start()); }

EMSCRIPTEN_KEEPALIVE char* sheet_event(const char* eventJson) {
  try {
    hm::Value v = hm::parseJson(eventJson, 64);
    return out(app().handle(hm::Event::fromJson(v)));
  } catch (const std::exception& ex) {
    hm::Array a;
    a.emplace_back(hm::Object{{"op", "console"}, {"text", std::string("bad event: ") + ex.what()}});
    return out(a);
  }
}

EMSCRIPTEN_KEEPALIVE char* sheet_summary() {
  std::string s = hm::stringify(app().summary());
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

EMSCRIPTEN_KEEPALIVE int sheet_dirty() { return app().store.dirty ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE void sheet_free(char* p) { std::free(p); }

// Microseconds per operation on a character file's record, measured inside the module.
EMSCRIPTEN_KEEPALIVE double sheet_time(const char* what, const char* json, int n) {
  try {
    return hm::timeMicros(what, hm::parseJson(json), n);
  } catch (const std::exception&) {
    return -1;
  }
}
}
