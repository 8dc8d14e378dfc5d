// Drives an App the way a player does, without a browser: reads the controls off the markup the
// core last produced (navigation, page, dialog) and fires the events the platform layer would send
// for them. New pages and actions are picked up from their markup, so nothing here lists them.
// Used by the round-trip property tests and by the event fuzzer; the choices come from a Chooser
// (a seeded generator in tests, the fuzzer's bytes in the fuzzer).
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sheet/app/app.hpp"
#include "sheet/record/json.hpp"

namespace hm::test {

// One element of the markup that the platform layer would report: a button with data-action, or
// an input, select or textarea carrying a data-* attribute.
struct Control {
  std::string tag;                              // button, input, select, textarea, ...
  std::map<std::string, std::string> attrs;     // every attribute, entities decoded
  std::map<std::string, std::string> data;      // the data-* attributes without the prefix
  std::vector<std::string> options;             // option values of a select
  std::string value;                            // current value (selected option, textarea text)
  std::string mc;                               // nearest enclosing data-mc
  bool inDialog = false;

  bool has(const std::string& a) const { return attrs.count(a) > 0; }
  std::string get(const std::string& a) const {
    auto it = attrs.find(a);
    return it == attrs.end() ? std::string() : it->second;
  }
  bool clickable() const { return has("data-action") && !has("disabled"); }
  bool formControl() const { return has("data-form"); }
  // Reported by the platform layer's input and change listeners.
  bool reportable() const {
    return (tag == "input" || tag == "select" || tag == "textarea") && !formControl() && !data.empty();
  }
  std::string inputType() const {
    if (tag == "input") return has("type") ? get("type") : "text";
    return tag;
  }
};

inline std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    std::optional<unsigned long> code;
    if (ent == "lt") code = '<';
    else if (ent == "gt") code = '>';
    else if (ent == "amp") code = '&';
    else if (ent == "quot") code = '"';
    else if (ent == "apos") code = '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      try {
        code = ent[1] == 'x' || ent[1] == 'X' ? std::stoul(std::string(ent.substr(2)), nullptr, 16)
                                               : std::stoul(std::string(ent.substr(1)));
      } catch (...) {
      }
    }
    if (!code || *code > 0x10FFFF) {
      out += s[i];
      continue;
    }
    unsigned long c = *code;
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    else
      out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    i = semi;
  }
  return out;
}

// The controls of a piece of markup, in document order. A small tokenizer is enough: the core
// writes well-formed markup with double-quoted, escaped attribute values.
inline std::vector<Control> harvest(std::string_view html, bool inDialog) {
  static const std::vector<std::string> voidTags = {"input", "img", "br", "hr", "meta", "link", "source", "col", "wbr", "area", "base", "use", "path"};
  struct Open {
    std::string tag, mc;
  };
  std::vector<Open> stack;
  std::vector<Control> out;
  std::optional<size_t> select, textarea, option;
  std::string optionValue;
  bool optionHasValue = false, optionSelected = false;
  std::string optionText;
  auto currentMc = [&] {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (!it->mc.empty()) return it->mc;
    return std::string();
  };
  auto finishOption = [&] {
    if (!option || !select) return;
    std::string v = optionHasValue ? optionValue : optionText;
    out[*select].options.push_back(v);
    if (optionSelected || out[*select].options.size() == 1) {
      if (optionSelected || out[*select].value.empty()) out[*select].value = v;
    }
    option.reset();
  };
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      std::string_view chunk = html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
      if (textarea) out[*textarea].value += decodeEntities(chunk);
      if (option) optionText += decodeEntities(chunk);
      i = next == std::string_view::npos ? html.size() : next;
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      size_t end = html.find("-->", i);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    size_t close = html.find('>', i);
    if (close == std::string_view::npos) break;
    if (textarea && html.substr(i, 11) != "</textarea>") {  // raw text until its end tag
      out[*textarea].value += decodeEntities(html.substr(i, 1));
      ++i;
      continue;
    }
    if (html[i + 1] == '/') {
      std::string name(html.substr(i + 2, close - i - 2));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "option") finishOption();
      if (name == "select") {
        finishOption();
        select.reset();
      }
      if (name == "textarea") textarea.reset();
      while (!stack.empty()) {
        bool match = stack.back().tag == name;
        stack.pop_back();
        if (match) break;
      }
      i = close + 1;
      continue;
    }
    // Start tag: name, then attributes (values are double-quoted and contain no '>' unescaped).
    size_t p = i + 1;
    size_t nameEnd = p;
    while (nameEnd < close && !std::isspace(static_cast<unsigned char>(html[nameEnd])) && html[nameEnd] != '/') ++nameEnd;
    std::string tag(html.substr(p, nameEnd - p));
    for (auto& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::map<std::string, std::string> attrs;
    p = nameEnd;
    while (p < close) {
      while (p < close && (std::isspace(static_cast<unsigned char>(html[p])) || html[p] == '/')) ++p;
      size_t a = p;
      while (p < close && html[p] != '=' && !std::isspace(static_cast<unsigned char>(html[p])) && html[p] != '/') ++p;
      std::string name(html.substr(a, p - a));
      std::string value;
      if (p < close && html[p] == '=') {
        ++p;
        if (p < close && (html[p] == '"' || html[p] == '\'')) {
          char q = html[p];
          size_t end = html.find(q, p + 1);
          if (end == std::string_view::npos || end > close) {
            // A quoted value holding '>' (never written by the core, which escapes it): widen.
            end = html.find(q, p + 1);
            if (end == std::string_view::npos) break;
            close = html.find('>', end);
            if (close == std::string_view::npos) close = html.size();
          }
          value = decodeEntities(html.substr(p + 1, end - p - 1));
          p = end + 1;
        } else {
          size_t a2 = p;
          while (p < close && !std::isspace(static_cast<unsigned char>(html[p]))) ++p;
          value = decodeEntities(html.substr(a2, p - a2));
        }
      }
      if (!name.empty()) attrs[name] = value;
    }
    bool isVoid = std::find(voidTags.begin(), voidTags.end(), tag) != voidTags.end() ||
                  (close > 0 && html[close - 1] == '/');
    if (!isVoid) stack.push_back({tag, attrs.count("data-mc") ? attrs["data-mc"] : std::string()});
    if (tag == "option" && select) {
      finishOption();
      option = out.size();
      optionHasValue = attrs.count("value") > 0;
      optionValue = optionHasValue ? attrs["value"] : std::string();
      optionSelected = attrs.count("selected") > 0;
      optionText.clear();
    } else {
      bool interesting = attrs.count("data-action") || tag == "input" || tag == "select" || tag == "textarea";
      bool hasData = false;
      for (auto& kv : attrs) hasData = hasData || kv.first.starts_with("data-");
      if (interesting && hasData) {
        Control c;
        c.tag = tag;
        c.attrs = attrs;
        for (auto& kv : attrs)
          if (kv.first.starts_with("data-")) c.data[kv.first.substr(5)] = kv.second;
        c.mc = currentMc();
        if (c.mc.empty() && attrs.count("data-mc")) c.mc = attrs["data-mc"];
        c.inDialog = inDialog;
        if (tag == "input") c.value = attrs.count("value") ? attrs["value"] : (c.inputType() == "checkbox" ? "on" : "");
        out.push_back(std::move(c));
        if (tag == "select") select = out.size() - 1;
        if (tag == "textarea") textarea = out.size() - 1;
      } else if (tag == "select") {
        select.reset();
      } else if (tag == "textarea") {
        textarea.reset();
        // An unreported textarea still holds raw text until its end tag.
        size_t end = html.find("</textarea>", close);
        if (end != std::string_view::npos) {
          i = end;
          continue;
        }
      }
    }
    i = close + 1;
  }
  return out;
}

// Text as the page can send it: the platform layer's strings are UTF-16, so what reaches the core
// is UTF-8 in which every byte that would not decode became U+FFFD, as a text decoder does.
inline std::string validUtf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      unsigned long cp = c & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// The record a load gives for a live record: the same, but for the one repair import makes of
// every file, which the start-up record (before a character is created) still needs: the table
// rulings text of the retired class is replaced.
inline Value expectedAfterLoad(Value live) {
  if (Value* notes = member(live, "tableNotes"); notes && notes->is_string() &&
                                                   notes->get_string().starts_with("Binder uses the supplied"))
    *notes = "Core play follows 2024 rules. Record your class and campaign rulings here.";
  return live;
}

// Where the choices come from.
class Chooser {
 public:
  virtual ~Chooser() = default;
  virtual uint64_t below(uint64_t n) = 0;  // 0..n-1; n > 0
  virtual std::string text() = 0;           // a value a player might type, hostile ones included (valid UTF-8)
  bool chance(unsigned percent) { return below(100) < percent; }
};

// Texts players type, and texts nobody should: markup, script, odd numbers, odd characters.
inline const std::vector<std::string>& typedTexts() {
  static const std::vector<std::string> t = {
      "", " ", "Ada", "Brin of the Marsh", "3", "-1", "0", "-0", "20", "100", "1e309", "-1e309", "1e21", "0.1",
      "2.5", "9007199254740993", "NaN", "Infinity", "0x1f", "12px", "  7 ", "2d6+3", "1d20-2", "d",
      "<img src=x onerror=alert(1)>", "<script>alert(1)</script>", "\"><svg onload=alert(1)>", "'; DROP TABLE x; --",
      "</textarea><b>bold</b>", "&lt;b&gt;", "&amp;", "javascript:alert(1)", "${7*7}{{7*7}}", "__proto__",
      "constructor", "a.b.c", "Élan & Co.", "名前", "🐉 dragon", "\u202Eright-to-left", std::string("nul\0byte", 8),
      "line\nbreak\ttab", "\\u0000", std::string(300, 'x'), "\"quoted\"", "it's"};
  return t;
}

// The page's own header (web/index.html up to the dialog): New, Load JSON, Save JSON, Undo, ...
inline const std::string& shellMarkup() {
  static const std::string html = [] {
    std::ifstream in(SHEET_ROOT "/web/index.html", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    size_t body = s.find("<body"), dialog = s.find("<dialog");
    if (body == std::string::npos) return std::string();
    return s.substr(body, dialog == std::string::npos ? std::string::npos : dialog - body);
  }();
  return html;
}

// A repeatable chooser: the planned texts mostly, and now and then a text nobody planned for,
// bytes that are not UTF-8 included.
class SeededChooser : public Chooser {
 public:
  explicit SeededChooser(uint64_t seed) : rng_(seed) {}
  uint64_t below(uint64_t n) override { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  std::string text() override {
    const auto& t = typedTexts();
    if (below(4) > 0) return t[below(t.size())];
    std::string s;
    for (uint64_t i = 0, n = below(24); i < n; ++i) s += static_cast<char>(below(256));
    return validUtf8(s);
  }

 private:
  std::mt19937_64 rng_;
};

// The stored characters the tests start from: every file in bench/fixtures/, by name.
inline const std::vector<std::string>& fixtureFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(SHEET_ROOT "/bench/fixtures"))
      if (e.path().extension() == ".json") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      out.push_back(ss.str());
    }
    return out;
  }();
  return files;
}

// The App and what the page would show of it.
class PageDriver {
 public:
  explicit PageDriver(App& a) : app(a) {}

  App& app;
  std::string nav, main, dialogTitle, dialogBody;
  // Asynchronous work the core asked for (pickers, file reads, saves, confirmations), answered
  // by later steps as the platform layer would.
  std::vector<Object> pending;
  bool dialogOpen = false;
  std::vector<std::string> saved;  // texts of files saved or downloaded, in order
  std::vector<std::string> notices;
  std::vector<std::string> consoles;
  std::string fileSource = "input";
  std::string lastEvent;           // the last event sent other than a press or release, as JSON

  void absorb(const Array& ops) {
    for (const auto& op : ops) {
      std::string kind(str(member(op, "op")));
      if (kind == "render") {
        nav = text(member(op, "nav"));
        main = text(member(op, "main"));
      } else if (kind == "dialog") {
        dialogOpen = true;
        dialogTitle = text(member(op, "title"));
        dialogBody = text(member(op, "body"));
      } else if (kind == "dialogClose") {
        dialogOpen = false;
        dialogBody.clear();
      } else if (kind == "saveFile" || kind == "download") {
        saved.push_back(text(member(op, "text")));
        if (kind == "saveFile") pending.push_back(op.get_object());
      } else if (kind == "openFile" || kind == "readFile" || kind == "openPortrait" || kind == "confirm") {
        pending.push_back(op.get_object());
      } else if (kind == "notice") {
        notices.push_back(text(member(op, "text")));
      } else if (kind == "console") {
        consoles.push_back(text(member(op, "text")));
      }
    }
  }
  Array send(const Event& e) {
    if (e.type != "pointerdown" && e.type != "pointerup") lastEvent = describe(e);
    Array ops = app.handle(e);
    absorb(ops);
    return ops;
  }
  void start() { absorb(app.start()); }

  std::vector<Control> controls() const {
    auto out = harvest(shellMarkup(), false);
    auto n = harvest(nav, false);
    out.insert(out.end(), n.begin(), n.end());
    auto m = harvest(main, false);
    out.insert(out.end(), m.begin(), m.end());
    if (dialogOpen) {
      auto d = harvest(dialogBody, true);
      out.insert(out.end(), d.begin(), d.end());
    }
    return out;
  }

  // The values the dialog's form controls would hold: each left as drawn or changed by the chooser.
  std::map<std::string, std::string> form(Chooser& ch) const {
    std::map<std::string, std::string> f;
    if (!dialogOpen) return f;
    for (const auto& c : harvest(dialogBody, true)) {
      if (!c.formControl()) continue;
      std::string v = c.value;
      if (c.tag == "select" && !c.options.empty() && ch.chance(70)) v = c.options[ch.below(c.options.size())];
      else if (c.tag != "select" && ch.chance(50)) v = valueFor(c, ch);
      f[c.get("data-form")] = v;
    }
    return f;
  }

  // A value for a control: mostly what its kind suggests, sometimes anything at all.
  static std::string valueFor(const Control& c, Chooser& ch) {
    if (c.tag == "select" && !c.options.empty() && ch.chance(85)) return c.options[ch.below(c.options.size())];
    std::string type = c.inputType();
    if (type == "number" && ch.chance(60)) {
      double lo = c.has("min") ? std::atof(c.get("min").c_str()) : -5;
      double hi = c.has("max") ? std::atof(c.get("max").c_str()) : 30;
      long span = static_cast<long>(hi - lo) + 3;
      return std::to_string(static_cast<long>(lo) - 1 + static_cast<long>(ch.below(static_cast<uint64_t>(std::max(1L, span)))));
    }
    return ch.text();
  }

  // Clicks a control; fills the form of a dialog and a data-with value as the page would.
  void click(const Control& c, Chooser& ch) {
    Event e;
    e.type = "click";
    e.action = c.get("data-action");
    e.data = c.data;
    e.mc = c.mc;
    e.inDialog = c.inDialog;
    if (c.has("data-with")) e.value = ch.text();
    if (c.inDialog) e.form = form(ch);
    pressed(e);
  }

  // A press is a pointerdown inside the button, the click, and the release after it.
  void pressed(const Event& e) {
    Event down;
    down.type = "pointerdown";
    down.inButton = true;
    send(down);
    send(e);
    Event up;
    up.type = "pointerup";
    send(up);
  }

  // Types into or changes a reported control.
  void edit(const Control& c, Chooser& ch) {
    Event e;
    e.field = c.get("data-field");
    e.data = c.data;
    e.mc = c.mc;
    e.inDialog = c.inDialog;
    e.inputType = c.inputType();
    e.numberControl = c.has("data-number");
    if (e.inputType == "checkbox" || e.inputType == "radio") {
      e.checked = e.inputType == "radio" ? true : !c.has("checked");
      e.value = c.has("value") ? c.get("value") : "on";
      e.type = "input";
      send(e);
      e.type = "change";
      send(e);
      return;
    }
    e.value = valueFor(c, ch);
    if (c.tag != "select") {
      // Typing: one input per keystroke is what the page sends; the prefix and the whole do.
      if (e.value.size() > 1 && ch.chance(30)) {
        Event partial = e;
        partial.type = "input";
        partial.value = e.value.substr(0, e.value.size() / 2);
        send(partial);
      }
      e.type = "input";
      send(e);
    }
    if (ch.chance(95)) {
      e.type = "change";
      send(e);
    }
  }

  // Answers one piece of asynchronous work: the player picks a file (often the one saved last),
  // cancels, or the platform fails; a confirmation is accepted or declined.
  void answer(const Object& op, Chooser& ch) {
    std::string kind(str(op.if_contains("op")));
    auto asyncEvent = [&](std::string type, Object payload) {
      Event e;
      e.type = std::move(type);
      e.payload = std::move(payload);
      send(e);
    };
    if (kind == "saveFile") {
      static const char* outcomes[] = {"picker", "download", "cancelled", "failed"};
      asyncEvent("saveFinished", Object{{"outcome", outcomes[ch.below(4)]}, {"newHandle", ch.chance(50)},
                                        {"recordId", text(op.if_contains("recordId"))}});
    } else if (kind == "openFile") {
      if (ch.chance(20)) return;  // cancelled
      if (ch.chance(10)) return asyncEvent("openFailed", Object{});
      static const char* sources[] = {"picker", "input", "drop"};
      fileSource = sources[ch.below(3)];
      asyncEvent("fileChosen", Object{{"source", fileSource}, {"name", "c.json"}, {"size", ch.chance(95) ? 1000.0 : 9e6}});
    } else if (kind == "readFile") {
      if (str(op.if_contains("purpose")) == "portrait") {
        std::string url = ch.chance(80) ? "data:image/png;base64,iVBORw0KGgo=" : "data:text/html;base64,PHNjcmlwdD4=";
        return asyncEvent("portraitData", Object{{"dataUrl", url}});
      }
      std::string body = !saved.empty() && ch.chance(80) ? saved[ch.below(saved.size())] : ch.text();
      asyncEvent("fileText", Object{{"source", str(op.if_contains("source"), fileSource)}, {"name", ch.text() + ".json"}, {"text", body}});
    } else if (kind == "openPortrait") {
      static const char* types[] = {"image/png", "image/jpeg", "image/webp", "image/svg+xml", "text/html"};
      asyncEvent("portraitChosen", Object{{"type", types[ch.below(5)]}, {"size", ch.chance(90) ? 5000.0 : 4e6}});
    } else if (kind == "confirm") {
      if (ch.chance(70)) {
        if (const Value* then = op.if_contains("then")) send(Event::fromJson(*then));
      }
    }
  }

  // One step of a player: mostly a control of the page or dialog, sometimes undo, Escape, or a
  // press that is never released before the next event.
  void step(Chooser& ch) {
    if (!pending.empty()) {
      Object op = std::move(pending.front());
      pending.erase(pending.begin());
      if (ch.chance(90)) return answer(op, ch);
    }
    auto cs = controls();
    std::vector<const Control*> usable;
    for (const auto& c : cs)
      if (c.clickable() || c.reportable()) usable.push_back(&c);
    uint64_t roll = ch.below(100);
    if (roll < 4 || usable.empty()) {
      Event e;
      e.type = "click";
      e.action = "undo";
      pressed(e);
      return;
    }
    if (roll < 7 && dialogOpen) {
      Event e;
      e.type = "dialogCancel";
      send(e);
      return;
    }
    // Controls of the open dialog are where a player's attention is.
    std::vector<const Control*> pool = usable;
    if (dialogOpen && ch.chance(60)) {
      std::vector<const Control*> inDialog;
      for (auto* c : usable)
        if (c->inDialog) inDialog.push_back(c);
      if (!inDialog.empty()) pool = inDialog;
    }
    const Control& c = *pool[ch.below(pool.size())];
    if (c.clickable()) click(c, ch);
    else edit(c, ch);
  }

  static std::string describe(const Event& e) {
    Object o{{"type", e.type}};
    if (!e.action.empty()) o["action"] = e.action;
    if (!e.field.empty()) o["field"] = e.field;
    if (!e.data.empty()) {
      Object d;
      for (auto& kv : e.data) d[kv.first] = kv.second;
      o["data"] = d;
    }
    if (!e.value.empty()) o["value"] = e.value;
    if (!e.inputType.empty()) o["inputType"] = e.inputType;
    if (e.checked) o["checked"] = true;
    if (!e.mc.empty()) o["mc"] = e.mc;
    if (e.inDialog) o["inDialog"] = true;
    if (!e.form.empty()) {
      Object f;
      for (auto& kv : e.form) f[kv.first] = kv.second;
      o["form"] = f;
    }
    return stringify(o);
  }
};

}  // namespace hm::test
