/*
 * Runs the character sheet's logic for the page. Each page event arrives as JSON and becomes an
 * Event, and handle() routes it to click, input or change. These write into the store's record
 * (store.S) and queue effect operations in fx. handle() and start() always end with take(), which
 * hands back the queued operations and drops the contexts kept for the event. Edits for a class
 * row run inside runScoped, where the store holds a scope and classView's enter and exit hooks
 * frame the work. Dialogs opened there remember that row, so their later events return to it.
 */
#include "sheet/app/app.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/context.hpp"

#include <cmath>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"

namespace hm {

Event Event::fromJson(const Value& v) {
  Event e;
  e.type = str(member(v, "type"));
  e.action = str(member(v, "action"));
  // Only object-valued "data" and "form" members are copied, with each value turned to text;
  // "payload" is kept as whatever JSON it holds.
  if (const Value* d = member(v, "data"); d && d->is_object())
    for (const auto& kv : d->get_object()) e.data[std::string(kv.key())] = text(kv.value());
  e.field = str(member(v, "field"));
  e.value = text(member(v, "value"));
  e.checked = truthy(member(v, "checked"));
  e.inputType = str(member(v, "inputType"));
  e.numberControl = truthy(member(v, "number"));
  e.mc = str(member(v, "mc"));
  e.inDialog = truthy(member(v, "inDialog"));
  e.inButton = truthy(member(v, "inButton"));
  if (const Value* f = member(v, "form"); f && f->is_object())
    for (const auto& kv : f->get_object()) e.form[std::string(kv.key())] = text(kv.value());
  if (const Value* p = member(v, "payload")) e.payload = *p;
  return e;
}

// The store's signals are routed into fx, and the record starts from defaults before
// registerModules runs, so anything registered finds both in place.
App::App(Platform& p) : platform(p), store(p) {
  store.signals.notice = [this](std::string_view t) { fx.notice(t); };
  store.signals.status = [this](std::string_view t) { fx.status(t); };
  store.signals.title = [this](std::string_view t) { fx.title(t); };
  store.signals.portrait = [this](std::uint64_t id, std::string_view url) {
    fx.add({{"op", "portrait"}, {"id", static_cast<double>(id)}, {"url", url}});
  };
  store.S = defaults(platform);
  store.redraw = [this] { render(); };
  store.identityChanged = [this] { forgetHandle(); };
  registerModules(*this);
}

const Snapshot& App::snapshot() {
  // While a render is in progress the snapshot is built once and reused; outside a render, every
  // call derives a fresh one.
  if (rendering_ && snap_) return *snap_;
  static const Value emptyRecord = Object{};
  frameRecord_.reset();
  // Inside a class scope, the snapshot is derived from the record outside the scope when classView
  // supplies one, and frameRecord_ keeps that copy alive for frameCtx_.
  if (store.inScope() && classView.outsideRecord) frameRecord_ = std::make_unique<Value>(classView.outsideRecord(*this));
  const Value& record = frameRecord_ ? *frameRecord_ : store.S;
  // The context of the previous frame may be held by a caller until the event ends.
  if (frameCtx_) eventCtxs_.push_back(std::move(frameCtx_));
  frameCtx_ = std::make_unique<Ctx>(record.is_object() ? record : emptyRecord, datasets());
  snap_ = derive(*frameCtx_);
  return *snap_;
}

const Ctx& App::ctx() {
  // The render's context is shared only when it was built on store.S. Otherwise a new one is made
  // and parked in eventCtxs_, so the returned reference stays valid until take().
  if (rendering_ && frameCtx_ && !frameRecord_) return *frameCtx_;
  eventCtxs_.push_back(std::make_unique<Ctx>(store.S, datasets()));
  return *eventCtxs_.back();
}

Array App::take() {
  eventCtxs_.clear();
  Array out = std::move(fx.ops);
  fx.ops = Array{};
  return out;
}

void App::forgetHandle() {
  handleHeld = false;
  fx.add({{"op", "handle"}, {"do", "forget"}});
}

Array App::handle(const Event& e) {
  try {
    if (e.type == "click") click(e);
    else if (e.type == "input") input(e);
    else if (e.type == "change") change(e);
    else if (e.type == "pointerdown") pendingButton = e.inButton;
    else if (e.type == "pointerup") {
      pendingButton = false;
      // A render that change() held back while a button was pressed happens here, once.
      if (deferredRender) {
        deferredRender = false;
        render();
      }
    } else if (e.type == "dialogCancel") closeDialog();
    else if (auto it = asyncHandlers.find(e.type); it != asyncHandlers.end()) it->second(*this, e);
  } catch (const Refusal& r) {
    // Only listeners that catch their own errors reach the player; others go to the console.
    fx.console(r.message);
  } catch (const std::exception& ex) {
    // Errors never leave handle(): they become console operations, and the queued effects are
    // still returned.
    fx.console(std::string("unexpected error: ") + ex.what());
  }
  return take();
}

Array App::start() {
  try {
    datasets();  // the rules content is read and completed once, before the first render
    render();
  } catch (const std::exception& ex) {
    fx.console(std::string("unexpected error: ") + ex.what());
  }
  try {
    auto draft = store.readDraft();
    if (draft) {
      Value parsed = parseJson(*draft);
      // The draft goes through the same validation as an imported file; a throw from reading,
      // parsing or validating lands in the catch below.
      Value record = validateImport(parsed, platform);
      store.replace(std::move(record));
      // Cleared after replace, so a just-restored draft does not count as unsaved.
      store.dirty = false;
      render();
      std::string name(str(store.get("name")));
      store.setStatus((name.empty() ? std::string() : name + " · ") + "restored from this device · Save JSON for a backup");
    } else {
      Event open;
      open.type = "click";
      open.action = "new";
      // Without a draft, start behaves as if the player had clicked the "new" action.
      click(open);
    }
  } catch (const std::exception&) {
    fx.console("could not restore the stored character");
    openRestoreFailed(*this);
  }
  return take();
}

void App::runFamily(const Family& f, const Event& e) {
  try {
    std::string row = e.mc;
    // An event from a dialog that names no row of its own goes to the row that opened the dialog.
    if (row.empty() && e.inDialog) row = dialogOwner;
    if (f.classScoped && !row.empty())
      runScoped(row, [&] { f.handle(*this, e); });
    else
      f.handle(*this, e);
  } catch (const Refusal& r) {
    // Families without fallback text let errors rise to handle(), which logs them. With fallback
    // text, a Refusal's own message is shown, or the fallback when that message is empty.
    if (f.fallback.empty()) throw;
    store.notify(r.message.empty() ? f.fallback : r.message);
  } catch (const std::exception& ex) {
    if (f.fallback.empty()) throw;
    fx.console(ex.what());
    store.notify(f.fallback);
  }
}

void App::click(const Event& e) {
  if (e.action.empty()) return;
  // Families are tried in dispatch order; the first one that owns the event ends the search unless
  // it is marked passThrough.
  for (const auto& f : dispatch.families()) {
    if (!f.owns(e, *this)) continue;
    runFamily(f, e);
    if (!f.passThrough) return;
  }
}

void App::runScoped(const std::string& rowId, const std::function<void()>& fn) {
  // The scope is given a way to fetch the record outside it: classView's when that is set, store.S
  // otherwise.
  store.beginScope([this] { return classView.outsideRecord ? classView.outsideRecord(*this) : store.S; });
  scopeRow = rowId;
  bool entered = false;
  // exit runs only if enter completed, and the row is cleared in every case.
  auto leave = [&] {
    if (entered && classView.exit) classView.exit(*this);
    entered = false;
    scopeRow.clear();
  };
  try {
    if (classView.enter) {
      classView.enter(*this, rowId);
      entered = true;
    }
    fn();
  } catch (...) {
    leave();
    store.endScope();
    throw;
  }
  leave();
  // The scoped work leads to a render only when endScope returns true.
  if (store.endScope()) render();
}

void App::writeField(const Event& e) {
  // A member with one of these names makes the import checks refuse the whole file.
  for (std::string_view part : {"__proto__", "constructor", "prototype"}) {
    std::string_view f = e.field;
    size_t at = f.find(part);
    while (at != std::string_view::npos) {
      // A reserved word counts only as a whole dot-separated segment: "a.__proto__.b" is refused,
      // while "constructors" and "my_prototype" are not.
      bool starts = at == 0 || f[at - 1] == '.';
      bool ends = at + part.size() == f.size() || f[at + part.size()] == '.';
      if (starts && ends) throw Refusal("That name is reserved.");
      at = f.find(part, at + 1);
    }
  }
  Value v;
  if (e.inputType == "checkbox") v = e.checked;
  else if (e.inputType == "number" || e.numberControl) v = num(Value(e.value));
  else v = e.value;
  bool writeBack = false;
  for (auto& rule : fieldRules)
    if (rule.matches(e.field)) v = rule.limit(*this, e.field, std::move(v), writeBack);
  store.set(e.field, v);
  // When any rule asked for it, the page's control is sent the stored value as text, so the page
  // and the store agree.
  if (writeBack) fx.add({{"op", "control"}, {"field", e.field}, {"value", text(v)}});
}

void App::input(const Event& e) {
  auto run = [&] {
    for (auto& l : inputListeners)
      if (l(*this, e)) return;
    // A box or a select reports every choice twice, as input and as change; the change stores it
    // and redraws, so the input would only write the draft a second time.
    if (!e.field.empty() && (e.inputType == "checkbox" || e.inputType == "radio" || e.inputType == "select")) return;
    if (!e.field.empty()) {
      writeField(e);
      store.mark();
      return;
    }
    // Without a field, the event matters only while an entry editor is open (EDIT set).
    if (!EDIT) return;
    if (e.has("edit")) {
      Value v;
      if (e.inputType == "checkbox") v = e.checked;
      else if (e.inputType == "number") v = num(Value(e.value));
      else v = e.value;
      // The "edit" data names the member of the edited entry to set; number inputs are converted,
      // and everything else is kept as text.
      EDIT->value.as_object()[e.get("edit")] = v;
    } else if (e.has("bonus")) {
      auto& o = EDIT->value.as_object();
      // A missing or non-object "bonuses" member is replaced by an empty object before the bonus
      // is written.
      if (!o.contains("bonuses") || !o["bonuses"].is_object()) o["bonuses"] = Object{};
      o["bonuses"].as_object()[e.get("bonus")] = num(Value(e.value));
    }
  };
  std::string row = e.mc.empty() && e.inDialog ? dialogOwner : e.mc;
  if (!row.empty()) runScoped(row, run);
  else run();
}

void App::change(const Event& e) {
  auto run = [&] {
    for (auto& l : changeListeners)
      if (l(*this, e)) return;
    if (e.field.empty()) return;
    // The input event normally stored the value already; a control that only reports changes
    // (some selects and boxes) is stored here.
    writeField(e);
    auto& S = store.S.as_object();
    // The maximum is read from a snapshot taken after the field was written.
    double maxHp = snapshot().stat("hp");
    Value hp = S["hp"], temp = S["temp"], hd = S["hd"], conc = S["concentration"];
    // Clamps follow every stored change: hp into 0..max(0, maxHp), temp to at least 0, and hd into
    // 0..level. With maxHp 30, an hp of 42 becomes 30.
    S["hp"] = clampNumber(num(S["hp"]), 0, std::max(0.0, maxHp));
    S["temp"] = std::max(0.0, num(S["temp"]));
    S["hd"] = clampNumber(num(S["hd"]), 0, num(S["level"]));
    // Conditions that imply incapacitated end concentration.
    if (e.field == "conditions" && impliesIncapacitated(text(S["conditions"]))) endConcentration(store.S);
    store.mark();
    if (pendingButton) {
      deferredRender = true;
    } else {
      // The numbers worked out for the clamps are the page's numbers when the clamps changed nothing.
      // Compared as numbers: a clamp that stores 10 as 10.0 changes no number the page shows.
      auto same = [](const Value& a, const Value& b) { return a == b || (a.is_number() && b.is_number() && num(a) == num(b)); };
      // snapCurrent_ is true only outside a scope, and only when no clamp altered hp, temp, hd or
      // concentration.
      snapCurrent_ = !store.inScope() && same(hp, S["hp"]) && same(temp, S["temp"]) && same(hd, S["hd"]) &&
                     conc == S["concentration"];
      render();
    }
  };
  std::string row = e.mc.empty() && e.inDialog ? dialogOwner : e.mc;
  if (!row.empty()) runScoped(row, run);
  else run();
}

void App::openDialog(std::string_view title, std::string_view body) {
  // A dialog opened inside a class scope records that row, so its later input, change and click
  // events run scoped to it again.
  if (store.inScope()) dialogOwner = scopeRow;
  dialogOpen = true;
  fx.add({{"op", "dialog"}, {"title", title}, {"body", body}});
}

void App::closeDialog() {
  EDIT.reset();
  dialogOwner.clear();
  dialogOpen = false;
  fx.add({{"op", "dialogClose"}});
}

std::string App::sectionOf(const std::string& pageKey) const {
  for (const auto& s : sections)
    for (const auto& p : s.pages)
      if (p == pageKey) return s.key;
  return "table";
}

const PageDef* App::page(const std::string& key) const {
  for (const auto& p : pages)
    if (p.key == key) return &p;
  return nullptr;
}

std::vector<std::string> App::pageList() {
  std::vector<std::string> out;
  for (std::string key : {"play", "classplay", "arsenal", "magic", "features", "character", "gear", "journal", "skilltree"}) {
    // Only "arsenal" depends on the page conditions, and the conditions stop being asked once one
    // returns true. The other keys are always listed when a page with that key exists.
    bool conditional = key == "arsenal";
    bool shown = !conditional;
    for (auto& c : pageConditions) shown = shown || c(*this, key);
    if (shown && page(key)) out.push_back(key);
  }
  return out;
}

Value App::summary() {
  std::string cult(str(store.get("cult"), "none"));
  std::string cultLabel = cult == "none" || cult.empty() ? "Choose a cult" : cult;
  // The stored cult is shown with its first letter upper-cased, so "serpent" becomes "Serpent";
  // "none" or an empty value shows the prompt instead.
  if (cultLabel != "Choose a cult") cultLabel[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cultLabel[0])));
  return Object{{"name", text(store.get("name"))},
                {"level", num(store.get("level"), 1)},
                {"binderLevel", num(store.get("binderLevel"))},
                {"cult", cultLabel},
                {"hp", num(store.get("hp"))},
                {"maxHP", snapshot().stat("hp")},
                {"ac", snapshot().stat("ac")},
                {"vestigeDC", snapshot().stat("dc")},
                {"bindings", Array{}}};
}

// ---- entry editor ----

void App::editorAt(const std::string& list, const Event& e) {
  auto n = textToNumber(e.get("i"));
  // Only a whole, non-negative index opens the editor: "2" opens entry 2, while "1.5", "-1" or
  // unparsable text is ignored.
  if (!n || *n < 0 || std::floor(*n) != *n) return;
  editor(list, static_cast<size_t>(*n));
}

void App::deleteEntry(const std::string& list, double index) {
  Value* l = member(store.S, list);
  // A missing or non-array list, or a non-finite, fractional, negative or out-of-range index,
  // leaves everything unchanged.
  if (!l || !l->is_array() || !std::isfinite(index) || std::floor(index) != index || index < 0 ||
      index >= static_cast<double>(l->get_array().size()))
    return;
  store.remember();
  // Looked up again after remember(), so the pointer used for the erase is taken after that call.
  l = member(store.S, list);
  auto& a = l->get_array();
  Value removed = a[static_cast<size_t>(index)];
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(index));
  // A removed entry's string id also clears its "used" marks under three prefixes: id "a7" clears
  // "effect:a7", "customspell:a7" and "resource:a7".
  if (const Value* id = member(removed, "id"); id && id->is_string()) {
    if (Value* used = member(store.S, "used"); used && used->is_object()) {
      for (auto prefix : {"effect:", "customspell:", "resource:"})
        eraseStable(used->get_object(), std::string(prefix) + std::string(id->get_string()));
    }
  }
  closeDialog();
  store.commit("Entry deleted. Undo can restore it.");
}

}  // namespace hm
