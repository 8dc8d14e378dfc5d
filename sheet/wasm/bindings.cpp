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
  const bytes = (Module.hmEncoder || (Module.hmEncoder = new TextEncoder())).encode(v);
  const p = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, p);
  HEAPU8[p + bytes.length] = 0;
  return p;
});
// Texts of known length are decoded in one native step, not scanned for their end byte by byte.
// A text longer than any browser's local storage holds is refused before it is decoded.
EM_JS(int, hm_storage_set, (const char* key, const char* value, size_t length, size_t units), {
  if (Module.platform.storageRefuses && Module.platform.storageRefuses(units)) return 0;
  const decoder = Module.hmDecoder || (Module.hmDecoder = new TextDecoder());
  return Module.platform.storageSet(UTF8ToString(key), decoder.decode(HEAPU8.subarray(value, value + length))) ? 1 : 0;
});
EM_JS(void, hm_storage_remove, (const char* key), { Module.platform.storageRemove(UTF8ToString(key)); });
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
    return hm_storage_set(key.c_str(), value.data(), value.size(), hm::utf16Length(value)) != 0;
  }
  void storageRemove(const std::string& key) override { hm_storage_remove(key.c_str()); }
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

size_t outLength = 0;  // length of the last answer, so the page decodes it without a scan

char* out(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  outLength = s.size();
  return p;
}
char* out(const hm::Array& effects) { return out(hm::stringify(effects)); }

char* badEvent(const std::exception& ex) {
  hm::Array a;
  a.emplace_back(hm::Object{{"op", "console"}, {"text", std::string("bad event: ") + ex.what()}});
  return out(a);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* sheet_start() { return out(app().start()); }

EMSCRIPTEN_KEEPALIVE char* sheet_event(const char* eventJson) {
  try {
    hm::Value v = hm::parseJson(eventJson, 64);
    return out(app().handle(hm::Event::fromJson(v)));
  } catch (const std::exception& ex) {
    return badEvent(ex);
  }
}

// An event whose payload carries a long text (a file or a part of one): the text comes beside the
// event instead of inside its JSON, so it is neither escaped nor parsed as part of the event.
EMSCRIPTEN_KEEPALIVE char* sheet_event_text(const char* eventJson, const char* text, size_t length) {
  try {
    hm::Event e = hm::Event::fromJson(hm::parseJson(eventJson, 64));
    if (!e.payload.is_object()) e.payload = hm::Object{};
    e.payload.as_object()["text"] = std::string_view(text, length);
    return out(app().handle(e));
  } catch (const std::exception& ex) {
    return badEvent(ex);
  }
}

EMSCRIPTEN_KEEPALIVE size_t sheet_out_length() { return outLength; }

EMSCRIPTEN_KEEPALIVE char* sheet_summary() { return out(hm::stringify(app().summary())); }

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
