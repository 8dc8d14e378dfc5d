// Pool cards, slot pips, custom trackers and rests: their markup and the handlers that spend and
// recover them.
#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/ui/gunslinger.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/ui/rest.hpp"
#include "sheet/rules/rest.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Used only by pip: these three names are special on a script object, so a key equal to one of
// them is never written into the used map.
bool reservedKey(std::string_view k) { return k == "__proto__" || k == "constructor" || k == "prototype"; }

// Returns the record's "used" object, first replacing it with an empty object when it is missing
// or not an object. Because it can write, each caller reaches it only after remember().
Object& usedMap(App& app) {
  auto& S = app.store.S.as_object();
  if (!S["used"].is_object()) S["used"] = Object{};
  return S["used"].as_object();
}

// The pools a handler sees: in a class row's view, that row's own pools first.
std::vector<Pool> poolsHere(App& app) {
  const Ctx& c = app.ctx();
  std::vector<Pool> out = classPools(c, c.primary());
  for (auto& p : speciesPools(c)) out.push_back(std::move(p));
  for (auto& p : featPools(c)) out.push_back(std::move(p));
  return out;
}

// The pointer points into `pools`, so it stays valid only while that vector lives and is not
// resized.
const Pool* findPool(const std::vector<Pool>& pools, std::string_view id) {
  for (auto& p : pools)
    if (p.id == id) return &p;
  return nullptr;
}

// Empty text gives `fallback`. Any other text must parse to a whole number from 1 to 100000, or
// the result is nullopt. For example, "3" gives 3, while "2.5", "0" and "x" all give nullopt.
std::optional<int> wholeAmount(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  auto n = textToNumber(text);
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 1 || *n > 100000) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

// Each button carries the key, the max and a ±1 delta, which the v6-pip handler checks and applies
// to the same counter.
std::string poolPips(const Value& record, const std::string& key, int max, std::string_view name, bool crystals) {
  // Bounds the markup to 100 buttons whatever max the caller passes; a negative max draws an empty
  // group.
  max = std::clamp(max, 0, 100);
  // A recorded count above max marks every pip spent and no more: with max 3 and used 5, three
  // pips are spent. The int cast drops any fraction, so 1.5 used marks one pip.
  int used = static_cast<int>(std::min<double>(usedCount(record, key), max));
  std::string out = std::string("<div class=\"") + (crystals ? "crystals" : "pips") + "\" role=\"group\"" + attr("aria-label", name) + ">";
  for (int i = 0; i < max; ++i) {
    // With max 4 and used 1, only i = 3 meets 3 >= 4 − 1, so the last pip is the spent one.
    bool spent = i >= max - used;  // spent uses sit at the right-hand end until the page places them
    // A spent pip sends delta −1, which restores a use; an available pip sends +1, which spends
    // one.
    out += std::string("<button type=\"button\" class=\"") + (crystals ? "crystal" : "pip") + (spent ? " spent" : "") +
           "\" data-action=\"v6-pip\"" + attr("data-key", key) + attr("data-max", std::to_string(max)) +
           attr("data-delta", spent ? "-1" : "1") +
           attr("aria-label", std::string(name) + (crystals ? ", slot " : ", use ") + std::to_string(i + 1) + " of " +
                                  std::to_string(max) + ", " + (spent ? "spent. Restore it." : "available. Spend it.")) +
           attr("title", spent ? "Spent. Restore" : "Available. Spend") + "></button>";
  }
  return out + "</div>";
}

// The shown used count is capped at max. Counter pools print "N used" in place of left/max and get
// no Use button, but they keep Recover.
std::string poolCard(App& app, const Pool& p, bool tokens) {
  const Value& R = app.store.S;
  double used = std::min<double>(usedCount(R, p.key), p.max);
  int left = usesLeft(R, p);
  std::string head = esc(p.group.empty() ? "Class" : p.group) + (p.action.empty() ? "" : " · " + esc(p.action));
  std::string count = p.counter ? formatNumber(used) + " used" : std::to_string(left) + " / " + std::to_string(p.max);
  std::string body;
  if (p.counter) body += "<p class=\"small\">" + esc(counterLine(p, used)) + "</p>";
  std::string amountId = "amount-" + p.key;
  // Pools of up to 12 uses draw pips, unless `tokens` is false. Larger pools get a progress bar
  // and an Amount field instead, whose id the buttons name in data-with so the typed amount
  // travels with Use and Recover.
  if (p.max <= 12) {
    if (tokens) body += poolPips(R, p.key, p.max, p.name);
  } else {
    body += "<progress" + attr("max", std::to_string(p.max)) + attr("value", std::to_string(left)) + "></progress>";
    body += "<label class=\"field inline\"><span>Amount</span><input type=\"number\" min=\"1\"" +
            attr("max", std::to_string(p.max)) + " value=\"1\"" + attr("id", amountId) + "></label>";
  }
  std::string withAmount = p.max > 12 ? attr("data-with", amountId) : "";
  std::string buttons;
  if (!p.counter)
    buttons += btn("Use", "core-use", (attr("data-id", p.id) + withAmount + (left <= 0 ? " disabled" : "")).substr(1));
  // Recover is disabled when nothing is spent, counting the used figure after it is capped at max.
  buttons += btn("Recover", "core-refund", (attr("data-id", p.id) + withAmount + (used <= 0 ? " disabled" : "")).substr(1), "ghost");
  buttons += rechargeButton(R, p);
  // Power pools get this extra button as well, disabled under the same "none left" test as Use.
  if (p.power) buttons += btn("Use &amp; resolve", "v4-origin-use", (attr("data-id", p.id) + (left <= 0 ? " disabled" : "")).substr(1));
  return "<article class=\"pool-card\"><header><span class=\"small\">" + head + "</span><strong>" + esc(p.name) +
         "</strong><span class=\"count\">" + count + "</span></header>" + body + "<div class=\"card-actions\">" + buttons +
         "</div><footer class=\"small\">" + esc(recoveryText(p)) + (p.note.empty() ? "" : " · " + esc(p.note)) +
         "</footer></article>";
}

// A linear search over six id/art pairs; any other id, including an empty one, gets "generic".
std::string tokenArt(std::string_view poolId) {
  static const std::pair<std::string_view, std::string_view> kArt[] = {
      {"layonhands", "lay-on-hands"}, {"secondwind", "second-wind"}, {"surge", "action-surge"},
      {"channel", "channel-divinity"}, {"rage", "rage"},           {"sorcery", "sorcery-points"},
  };
  for (auto [id, art] : kArt)
    if (id == poolId) return std::string(art);
  return "generic";
}

// Pools over 10 uses, counters, and the two named ids render as a badge plus the full card. Pools
// of 11 or 12 uses still show pips inside that card, because poolCard draws pips up to 12.
std::string poolRow(App& app, const Pool& p, std::string_view classKey) {
  std::string art = attr("data-token", tokenArt(p.id)) + (classKey.empty() ? "" : attr("data-class", classKey));
  if (p.max > 10 || p.counter || p.id == "relentless" || p.id == "overchannel")
    return "<div class=\"pool-row full\"" + art + "><span class=\"token-badge\" aria-hidden=\"true\"></span>" + poolCard(app, p) + "</div>";
  const Value& R = app.store.S;
  int left = usesLeft(R, p);
  std::string words = recoveryText(p);
  // Upper-cases only an ASCII lowercase first letter, so "long rest" becomes "Long rest".
  if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
  std::string count = std::to_string(left) + " of " + std::to_string(p.max) + " left";
  // The card inside the details element is drawn with tokens false, because the row above it
  // already shows the pips.
  return "<div class=\"pool-row\"" + art + "><div class=\"pool-row-head\"><strong>" + esc(p.name) + "</strong><span class=\"small\">" +
         esc(p.group.empty() ? std::string("Class") : p.group) + "</span><span class=\"count\"" + attr("aria-label", count) + ">" +
         std::to_string(left) + "/" + std::to_string(p.max) + "</span></div>" + poolPips(R, p.key, p.max, p.name) +
         "<p class=\"small recovery\">" + esc(words) + "</p><details class=\"pool-more\"" + attr("data-detail", "pool:" + p.key) +
         "><summary" + attr("aria-label", "More about " + p.name) + ">?</summary>" + poolCard(app, p, false) +
         "</details></div>";
}

// Each pool is copied before it is changed. With more than one class row, the copy takes the row
// id as owner and the class label as group, so pools of different classes stay apart; a
// single-class sheet keeps the pools unchanged.
std::string rowPoolCards(App& app, const Ctx& c, const ClassRow& r, bool rows) {
  std::string out;
  for (auto& p : classPools(c, r)) {
    Pool q = p;
    if (c.rows().size() > 1) {
      q.owner = r.id;
      q.group = classLabel(r.key);
    }
    out += rows ? poolRow(app, q, r.key) : poolCard(app, q);
  }
  if (out.empty()) return "<p class=\"small\">No automatic resources at this level.</p>";
  return (rows ? "<div class=\"pool-rows\">" : "<div class=\"pool-grid\">") + out + "</div>";
}

// Builds, in order: species and feat pools, origin powers, hit dice, spell slots (only when
// withSlots), a configure button for a non-automated primary class, and the player's trackers. The
// rest buttons go in the panel's footer.
std::string sharedResourcesPanel(App& app, bool withSlots, bool rows) {
  const Ctx& c = app.ctx();
  std::string out;
  std::string cards;
  for (auto& p : speciesPools(c)) cards += rows ? poolRow(app, p) : poolCard(app, p);
  for (auto& p : featPools(c)) cards += rows ? poolRow(app, p) : poolCard(app, p);
  if (!cards.empty()) out += (rows ? "<div class=\"pool-rows\">" : "<div class=\"pool-grid\">") + cards + "</div>";
  out += originPowersPanel(app);
  // Hit dice by size.
  std::string dice;
  for (auto& p : hitDicePools(c))
    dice += "<div class=\"slot-row\"><span>d" + p.key.substr(7) + " · " + std::to_string(usesLeft(app.store.S, p)) + " of " +
            std::to_string(p.max) + " left</span>" + poolPips(app.store.S, p.key, p.max, "Hit dice d" + p.key.substr(7)) + "</div>";
  out += "<h3>Hit Dice</h3>" + dice;
  // Spell slots.
  std::vector<SpellSlot> slots = coreSlots(c);
  auto pact = pactSlots(c);
  if (withSlots && (!slots.empty() || pact)) {
    out += "<h3>Spell slots</h3>";
    for (auto& s : slots) {
      // A Pool carrying only the slot's key and max is passed to usesLeft for the remaining count.
      Pool p;
      p.key = s.key;
      p.max = s.max;
      out += "<div class=\"slot-row\"><span>Level " + std::to_string(s.level) + " · " + std::to_string(usesLeft(app.store.S, p)) +
             " of " + std::to_string(s.max) + "</span>" + poolPips(app.store.S, s.key, s.max, "Level " + std::to_string(s.level) + " slots") +
             btn("Spend slot", "core-slot-spend", attr("data-level", std::to_string(s.level)).substr(1), "small") + "</div>";
    }
    if (pact) {
      Pool p;
      p.key = pact->key;
      p.max = pact->max;
      out += "<div class=\"slot-row\"><span>Pact Magic · level " + std::to_string(pact->level) + " · " +
             std::to_string(usesLeft(app.store.S, p)) + " of " + std::to_string(pact->max) + "</span>" +
             poolPips(app.store.S, pact->key, pact->max, "Pact Magic slots") +
             btn("Spend one", "v7-slot", (attr("data-key", "core:pact") + attr("data-max", std::to_string(pact->max))).substr(1), "small") +
             "</div>";
    }
  }
  bool manualClass = !c.automated(c.primary());
  if (manualClass) out += btn("Configure spell slots", "slots-config", "", "ghost");
  // The player's own trackers.
  std::string trackers;
  if (const Value* res = app.store.get("resources"); res && res->is_array()) {
    const auto& a = res->get_array();
    for (size_t i = 0; i < a.size(); ++i) {
      Pool p;
      // A tracker's counter key is "resource:" plus its id, the same key that trackerUse spends
      // and trackerDelete removes.
      p.key = "resource:" + text(member(a[i], "id"));
      p.max = static_cast<int>(clampNumber(num(member(a[i], "max")), 0, 100));
      // Trackers are addressed by array position, so deleting one shifts the data-i of every
      // tracker after it.
      std::string idx = attr("data-i", std::to_string(i)).substr(1);
      trackers += "<div class=\"slot-row\"><span>" + esc(text(member(a[i], "name"))) + " · " +
                  std::to_string(usesLeft(app.store.S, p)) + " of " + std::to_string(p.max) + "</span>" +
                  btn("Spend", "resource-spend", idx, "small") + btn("Recover", "resource-recover", idx, "small ghost") +
                  btn("Edit", "resource-edit", idx, "small ghost") + "</div>";
    }
  }
  out += "<h3>Your trackers</h3>" + (trackers.empty() ? "<p class=\"small\">No trackers of your own yet.</p>" : trackers) +
         btn("Add a resource", "resource-new", "", "ghost");
  // The short and long actions only open the preview; the record changes when the preview's Finish
  // rest button is pressed.
  return panel("Resources and rests", out,
               btn("Short rest", "short", "", "ghost") + btn("Long rest", "long", "", "primary"));
}

namespace {

// A missing pool or a bad amount refuses a use but silently ignores a refund. A use is refused
// when the capped used count plus the amount exceeds max: with max 5 and used 4, an amount of 2
// gives 6 > 5 and is refused.
void useOrRefund(App& app, const Event& e, bool use) {
  auto pools = poolsHere(app);
  const Pool* p = findPool(pools, e.get("id"));
  auto amount = wholeAmount(e.value, use ? 1 : 1);
  if (!p || !amount) {
    if (use) throw Refusal("Not enough uses remaining.");
    return;
  }
  // Each handler that writes calls remember() before its first write and commit() with a message
  // after it.
  double used = usedCount(app.store.S, p->key);
  if (use && std::min<double>(used, p->max) + *amount > p->max) throw Refusal("Not enough uses remaining.");
  app.store.remember();
  // A use adds to the count capped at max, while a refund subtracts from the raw count and never
  // goes below 0. With max 5 and 7 recorded, a refund of 1 stores 6.
  usedMap(app)[p->key] = use ? std::min<double>(used, p->max) + *amount : std::max(0.0, used - *amount);
  app.store.commit(p->name + (use ? " spent. Resolve its effect using the feature rules." : " recovered."));
}

// Any malformed input returns silently, without a message. The max comes from the button rather
// than from the pool. The count is clamped into 0..max before and after the delta, so with max 3,
// used 3 and delta +1, the count stays 3.
void pip(App& app, const Event& e) {
  std::string key = e.get("key");
  auto max = textToNumber(e.get("max"));
  auto delta = textToNumber(e.get("delta"));
  if (key.empty() || reservedKey(key) || !max || !std::isfinite(*max) || std::floor(*max) != *max || *max < 0 ||
      *max > 100 || !delta || (*delta != 1 && *delta != -1))
    return;
  double used = clampNumber(usedCount(app.store.S, key), 0, *max);
  app.store.remember();
  usedMap(app)[key] = clampNumber(used + *delta, 0, *max);
  app.store.commit(*delta > 0 ? "One use spent." : "One use restored.");
}

// The one-use spend of any counter.
void spendOne(App& app, const std::string& key, int max, const std::string& message) {
  if (usedCount(app.store.S, key) >= max) throw Refusal("No uses remaining.");
  app.store.remember();
  usedMap(app)[key] = usedCount(app.store.S, key) + 1;
  app.store.commit(message);
}

// A level outside whole 1..9 is ignored. A valid level with no core slot at that level is refused.
void slotSpend(App& app, const Event& e) {
  auto level = textToNumber(e.get("level"));
  if (!level || *level < 1 || *level > 9 || std::floor(*level) != *level) return;
  for (auto& s : coreSlots(app.ctx()))
    if (s.level == *level)
      return spendOne(app, s.key, s.max, "Level " + std::to_string(s.level) + " spell slot spent.");
  throw Refusal("No uses remaining.");
}

// Accepts "core:pact" or an 11-character "core:slot:N" with N from 1 to 9, such as "core:slot:3",
// together with a whole max from 1 to 20; anything else is ignored.
void pactOrSharedSlot(App& app, const Event& e) {
  std::string key = e.get("key");
  auto max = textToNumber(e.get("max"));
  bool shape = key == "core:pact" || (key.size() == 11 && key.starts_with("core:slot:") && key[10] >= '1' && key[10] <= '9');
  if (!shape || !max || *max < 1 || *max > 20 || std::floor(*max) != *max) return;
  spendOne(app, key, static_cast<int>(*max), "One slot spent.");
}

// ---- custom trackers ----

Value* trackerAt(App& app, const Event& e) {
  Value* res = member(app.store.S, "resources");
  auto i = textToNumber(e.get("i"));
  if (!res || !res->is_array() || !i || *i < 0 || std::floor(*i) != *i || *i >= res->get_array().size()) return nullptr;
  return &res->get_array()[static_cast<size_t>(*i)];
}

// Three choices; the option whose value equals `current` is pre-selected, and none is selected if
// nothing matches.
std::string recoverySelect(std::string_view current) {
  std::string out = "<label class=\"field\"><span>Recovers after</span><select data-form=\"recovery\">";
  for (auto [v, l] : {std::pair{"short", "Short or long rest"}, std::pair{"long", "Long rest"}, std::pair{"manual", "Manual recovery"}})
    out += "<option" + attr("value", v) + (current == v ? " selected" : "") + ">" + l + "</option>";
  return out + "</select></label>";
}

// A null tracker gives the Add form: blank name, max 1, long recovery. An index of −1 leaves
// data-i off Save, so the save appends, and it leaves out the Delete button.
void trackerDialog(App& app, const Value* t, int index) {
  std::string body = "<div class=\"form-grid\"><label class=\"field\"><span>Resource name</span><input type=\"text\" data-form=\"name\"" +
                     attr("value", t ? text(member(*t, "name")) : "") + "></label><label class=\"field\"><span>Maximum</span>"
                     "<input type=\"number\" min=\"1\" max=\"100\" data-form=\"max\"" +
                     attr("value", t ? text(member(*t, "max")) : "1") + "></label>" +
                     recoverySelect(t ? str(member(*t, "recovery"), "long") : "long") +
                     "</div><label class=\"field area\"><span>Rules / source / notes</span><textarea data-form=\"notes\">" +
                     esc(t ? text(member(*t, "notes")) : "") + "</textarea></label><div class=\"dialog-actions\">" +
                     btn("Save resource", "resource-save", index >= 0 ? attr("data-i", std::to_string(index)).substr(1) : "", "primary") +
                     (index >= 0 ? btn("Delete", "resource-delete", attr("data-i", std::to_string(index)).substr(1), "danger") : "") +
                     btn("Cancel", "close") + "</div>";
  app.openDialog(t ? "Edit resource" : "Add a resource", body);
}

// Trims leading and trailing whitespace, refuses an empty name and cuts a longer name to 200
// characters. Max is rounded and then clamped to 1..100, with 1 passed to num as its fallback:
// "3.6" gives 4 and "250" gives 100.
void trackerSave(App& app, const Event& e) {
  auto f = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  std::string name = f("name");
  auto notSpace = [](unsigned char ch) { return !std::isspace(ch); };
  name.erase(name.begin(), std::find_if(name.begin(), name.end(), notSpace));
  name.erase(std::find_if(name.rbegin(), name.rend(), notSpace).base(), name.end());
  if (name.empty()) throw Refusal("Name the resource.");
  if (name.size() > 200) name.resize(200);
  double max = clampNumber(jsRound(num(Value(f("max")), 1)), 1, 100);
  std::string rec = f("recovery");
  // Any recovery other than short or manual is stored as long.
  if (rec != "short" && rec != "manual") rec = "long";
  app.store.remember();
  auto& S = app.store.S.as_object();
  // The array is created first, so the write below always has a list to append to.
  if (!S["resources"].is_array()) S["resources"] = Array{};
  auto& list = S["resources"].as_array();
  // Editing in place keeps the tracker's id, so its used count under "resource:id" carries over. A
  // new tracker gets a fresh uid.
  Value* existing = e.has("i") ? trackerAt(app, e) : nullptr;
  if (existing && existing->is_object()) {
    auto& o = existing->as_object();
    o["name"] = name;
    o["max"] = max;
    o["recovery"] = rec;
    o["notes"] = f("notes");
  } else {
    list.push_back(Object{{"id", uid(app.platform)}, {"name", name}, {"max", max}, {"recovery", rec}, {"notes", f("notes")}});
  }
  app.closeDialog();
  app.store.commit("Resource saved.");
}

// The id is read before the erase, because the erase invalidates `t`. The tracker's used entry is
// removed too, so no later tracker with the same key inherits the count.
void trackerDelete(App& app, const Event& e) {
  Value* t = trackerAt(app, e);
  if (!t) return;
  std::string id = text(member(*t, "id"));
  // trackerAt has already checked that this index is whole and in range.
  size_t index = static_cast<size_t>(num(Value(e.get("i"))));
  app.store.remember();
  auto& list = app.store.S.as_object()["resources"].as_array();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  eraseStable(usedMap(app), "resource:" + id);
  app.closeDialog();
  app.store.commit("Resource deleted. Undo can restore it.");
}

// Spending refuses at max through spendOne. Recovering subtracts one, floors at 0 and never
// refuses.
void trackerUse(App& app, const Event& e, bool spend) {
  Value* t = trackerAt(app, e);
  if (!t) return;
  std::string key = "resource:" + text(member(*t, "id"));
  std::string name = text(member(*t, "name"));
  int max = static_cast<int>(clampNumber(num(member(*t, "max")), 0, 100));
  if (spend) return spendOne(app, key, max, name + " spent.");
  app.store.remember();
  usedMap(app)[key] = std::max(0.0, usedCount(app.store.S, key) - 1);
  app.store.commit(name + " recovered.");
}

// ---- manual slots ----

void slotsDialog(App& app) {
  std::string body = "<p class=\"small\">Slots of a class without automatic progression. Leave 0 for a level you do not have.</p>"
                     "<div class=\"form-grid\">";
  const Value* s = app.store.get("spellSlots");
  for (int l = 1; l <= 9; ++l) {
    const Value* e = s ? member(*s, std::to_string(l)) : nullptr;
    std::string max = e ? text(member(*e, "max")) : "0";
    std::string rec(e ? str(member(*e, "recovery"), "long") : "long");
    body += "<label class=\"field\"><span>Level " + std::to_string(l) + " slots</span><input type=\"number\" min=\"0\" max=\"20\"" +
            attr("data-form", "max" + std::to_string(l)) + attr("value", max.empty() ? "0" : max) + "></label>"
            "<label class=\"field\"><span>Level " + std::to_string(l) + " recovery</span><select" +
            attr("data-form", "recovery" + std::to_string(l)) + "><option value=\"long\"" + (rec != "short" ? " selected" : "") +
            ">Long rest</option><option value=\"short\"" + (rec == "short" ? " selected" : "") + ">Short or long rest</option></select></label>";
  }
  body += "</div><div class=\"dialog-actions\">" + btn("Save slots", "slots-save", "", "primary") + btn("Cancel", "close") + "</div>";
  app.openDialog("Configure spell slots", body);
}

// All nine levels are checked before anything is written, so one bad value refuses the whole save
// and leaves the record as it was. A missing field counts as "0", zero levels are left out, and
// spellSlots is replaced as a whole.
void slotsSave(App& app, const Event& e) {
  Object slots;
  for (int l = 1; l <= 9; ++l) {
    auto it = e.form.find("max" + std::to_string(l));
    std::string t = it == e.form.end() ? "0" : it->second;
    auto n = textToNumber(t);
    if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n > 20)
      throw Refusal("Slots must be whole numbers from 0 to 20.");
    if (*n == 0) continue;
    auto r = e.form.find("recovery" + std::to_string(l));
    slots[std::to_string(l)] = Object{{"max", *n}, {"recovery", r != e.form.end() && r->second == "short" ? "short" : "long"}};
  }
  app.store.remember();
  app.store.S.as_object()["spellSlots"] = std::move(slots);
  app.closeDialog();
  app.store.commit("Spell slots updated.");
}

}  // namespace

// Registers the origin powers first, then six dispatch entries. Each entry names a slot, a matcher
// on the action, a handler and a failure message.
void registerResources(App& app) {
  registerOriginPowers(app);
  app.dispatch.add({"class-pools", Slot::ClassActions,
                    [](const Event& e, App&) {
                      return e.action == "core-use" || e.action == "core-refund" || e.action == "core-slot-spend";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "core-slot-spend") slotSpend(a, e);
                      else useOrRefund(a, e, e.action == "core-use");
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"trackers", Slot::Resources,
                    [](const Event& e, App&) {
                      // "slot-spend" leads to the same slotSpend as "core-slot-spend".
                      return e.action.starts_with("resource-") || e.action == "slots-config" || e.action == "slots-save" ||
                             e.action == "slot-spend";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "resource-new") trackerDialog(a, nullptr, -1);
                      else if (e.action == "resource-edit") {
                        // Opens the edit form only when the index names a real tracker; otherwise
                        // nothing happens.
                        if (Value* t = trackerAt(a, e)) trackerDialog(a, t, static_cast<int>(num(Value(e.get("i")))));
                      } else if (e.action == "resource-save") trackerSave(a, e);
                      else if (e.action == "resource-delete") trackerDelete(a, e);
                      else if (e.action == "resource-spend") trackerUse(a, e, true);
                      else if (e.action == "resource-recover") trackerUse(a, e, false);
                      else if (e.action == "slots-config") slotsDialog(a);
                      else if (e.action == "slots-save") slotsSave(a, e);
                      else if (e.action == "slot-spend") slotSpend(a, e);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"pips", Slot::Tokens, [](const Event& e, App&) { return e.action == "v6-pip"; },
                    [](App& a, const Event& e) { pip(a, e); }, "Could not complete that action.", true});
  app.dispatch.add({"shared-slots", Slot::Multiclass, [](const Event& e, App&) { return e.action == "v7-slot"; },
                    [](App& a, const Event& e) { pactOrSharedSlot(a, e); }, "Could not complete that action.", true});
  app.dispatch.add({"rest-finish", Slot::Layout, [](const Event& e, App&) { return e.action == "v8-rest"; },
                    [](App& a, const Event& e) {
                      // Only "true" or "1" means a long rest; any other value, including a missing
                      // one, gives a short rest.
                      bool longRest = e.get("long") == "true" || e.get("long") == "1";
                      a.store.remember();
                      applyRestState(a.store.S, longRest);
                      a.closeDialog();
                      a.store.commit(std::string(longRest ? "Long" : "Short") +
                                     " rest completed. Resources and effects updated as previewed.");
                    },
                    "Could not complete that action."});
  // Builds the preview from the current record without changing it. The Finish rest button then
  // sends v8-rest with data-long set to true or false.
  app.dispatch.add({"rest-preview", Slot::General, [](const Event& e, App&) { return e.action == "short" || e.action == "long"; },
                    [](App& a, const Event& e) {
                      bool longRest = e.action == "long";
                      std::string body = restPreview(a.store.S, longRest) + "<div class=\"dialog-actions\">" +
                                         btn("Finish rest", "v8-rest", longRest ? "data-long=\"true\"" : "data-long=\"false\"", "primary") +
                                         btn("Cancel", "close") + "</div>";
                      a.openDialog(longRest ? "Long Rest preview" : "Short Rest preview", body);
                    },
                    "Could not complete that action."});
}

}  // namespace hm
