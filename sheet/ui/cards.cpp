/*
 * Builds the table page's dashboard cards and the player's custom sections, and handles the
 * actions on them. The cards come from the registered providers, plus each custom section whose
 * home is the play page or which is pinned. orderCards ranks them by pinned state and then by the
 * stored order, and dashCard draws each card with its pin, move and collapse tools. Layout actions
 * rewrite the string lists kept under the record's dashboard. Section edits go through an Editor
 * draft held in view state until saveSection checks it and writes it to customSections. Mutations
 * are wrapped in store.remember followed by commit, or by mark after a drag, so each becomes one
 * undo step.
 */
#include "sheet/ui/cards.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// The file checks refuse more than these (customSections, dashboard lists, checklist lines).
constexpr size_t kMaxSections = 200;
// Bounds each dashboard id list. It is used by the drag parser, by withRoom, and when old order
// entries are merged back in.
constexpr size_t kMaxLayoutIds = 1000;
// saveSection refuses a checklist with more lines than this.
constexpr size_t kMaxLines = 200;

// Value and label pairs for the type select; saveSection turns any type not listed here into
// "resource".
const Options& sectionTypes() {
  static const Options t{{"resource", "Resource pool"}, {"feature", "Feature / reminder"}, {"bonus", "Conditional bonus"},
                         {"item", "Item / consumable"}, {"checklist", "Checklist"},         {"notes", "Notes"},
                         {"counter", "Counter"}};
  return t;
}
// A stored condition missing from this list is saved as "always", and labelOf shows an unknown one
// as its raw key.
const Options& sectionConditions() {
  static const Options c{{"always", "Always while enabled"},
                         {"attackAction", "This is my Attack action"},
                         {"marked", "This is my marked target"},
                         {"grappled", "I am grappling this target"},
                         {"firstHit", "First qualifying hit this turn"},
                         {"concentration", "I am concentrating on the named spell"}};
  return c;
}
// saveSection keeps only "short" and "manual" and stores anything else as "long".
const Options& recoveries() {
  static const Options r{{"long", "Long Rest"}, {"short", "Short or Long Rest"}, {"manual", "Manual only"}};
  return r;
}

// The campaign's starting points for journal sections, from the Player Setting Guide.
struct Preset {
  std::string key, name, type;
  Options fields;                  // key, prompt
  std::vector<std::string> lines;  // checklist lines
};
// Each preset gives the new section its type, its empty named fields with their prompts, and any
// checklist lines it starts with; fromPreset copies these into the editor draft.
const std::vector<Preset>& presets() {
  static const std::vector<Preset> p{
      {"backstory", "Five backstory questions", "notes",
       {{"why", "Why are you out adventuring?"}, {"family", "What family do you have?"}, {"seen", "How do people see you?"},
        {"home", "How was your home town in your eyes?"}, {"rumours", "What rumours were spread about you?"}},
       {}},
      {"wantfear", "Want and fear", "notes", {{"want", "One want"}, {"fear", "One fear"}}, {}},
      {"family", "Family", "notes",
       {{"who", "Who they are"}, {"where", "Where they live"}, {"think", "What they think of what you do"}}, {}},
      {"guildpapers", "Guild tag & papers", "checklist", {},
       {"Guild tag worn where it can be seen", "Peace-bond cord tied on every weapon in town",
        "Letters of introduction carried and sealed"}},
  };
  return p;
}
// The prompt of a preset field; fields of presets no longer offered show their key.
std::string fieldLabel(std::string_view preset, std::string_view key) {
  for (const auto& p : presets())
    if (p.key == preset)
      for (const auto& [k, l] : p.fields)
        if (k == key) return l;
  return std::string(key);
}

// listed tests whether a key appears in the options; labelOf returns the label for a key, or the
// key itself when it is not listed.
bool listed(const Options& o, std::string_view v) {
  return std::any_of(o.begin(), o.end(), [&](const auto& p) { return p.first == v; });
}
std::string labelOf(const Options& o, std::string_view v) {
  for (const auto& [k, l] : o)
    if (k == v) return l;
  return std::string(v);
}

// Returns null when customSections is missing or is not an array, so callers must check the
// result. Code that already holds an index from sectionIndex knows the list exists.
Array* sectionList(App& app) {
  Value* s = member(app.store.S, "customSections");
  return s && s->is_array() ? &s->as_array() : nullptr;
}
// Returns the index of the first section whose id matches. An empty id never matches, even if a
// section's own id is empty.
std::optional<size_t> sectionIndex(App& app, std::string_view id) {
  if (Array* a = sectionList(app))
    for (size_t i = 0; i < a->size(); ++i)
      if (str(member((*a)[i], "id")) == id && !id.empty()) return i;
  return std::nullopt;
}

// ---- the dashboard lists ----

std::vector<std::string> idsAt(const Value& record, std::string_view key) {
  std::vector<std::string> out;
  const Value* d = member(record, "dashboard");
  const Value* l = d ? member(*d, key) : nullptr;
  if (l && l->is_array())
    for (const auto& v : l->get_array())
      if (v.is_string()) out.emplace_back(v.get_string());
  return out;
}
bool has(const std::vector<std::string>& l, std::string_view id) { return std::find(l.begin(), l.end(), id) != l.end(); }

// Replaces a missing or non-object dashboard with dashboardDefaults before returning it, so writes
// through storeIds always have an object to write into.
Object& dashboard(App& app) {
  Object& S = app.store.S.as_object();
  if (!S.contains("dashboard") || !S["dashboard"].is_object()) S["dashboard"] = dashboardDefaults();
  return S["dashboard"].as_object();
}
// Replaces the whole list at that key.
void storeIds(App& app, std::string_view key, const std::vector<std::string>& ids) {
  Array a;
  for (const auto& id : ids) a.emplace_back(id);
  dashboard(app)[key] = std::move(a);
}

// A card id a control may name: the file checks take any distinct texts, kept short here.
bool cardId(std::string_view id) { return !id.empty() && id.size() <= 200; }

// Ids of sections that no longer exist take no room in a full list.
std::vector<std::string> withRoom(App& app, std::vector<std::string> ids) {
  // Clean-up only starts once the list is full. For example, with 1000 ids of which three name
  // deleted sections, 997 remain and the new id fits. With no stale ids the call throws and
  // nothing is stored.
  if (ids.size() < kMaxLayoutIds) return ids;
  std::erase_if(ids, [&](const std::string& id) { return id.starts_with("custom:") && !sectionIndex(app, id.substr(7)); });
  if (ids.size() >= kMaxLayoutIds) throw Refusal("The layout holds too many cards. Use Reset layout first.");
  return ids;
}

// Removes the id if it is present; otherwise it appends it after making room. Removing never needs
// room, so it is never refused.
void toggleIn(App& app, std::string_view key, const std::string& id) {
  std::vector<std::string> ids = idsAt(app.store.S, key);
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it != ids.end()) ids.erase(it);
  else {
    ids = withRoom(app, std::move(ids));
    ids.push_back(id);
  }
  storeIds(app, key, ids);
}

// ---- cards of the table page ----

// What the section bodies of one drawing share: the rules context and, once a section asks why
// it does not count, one registry.
struct Reasons {
  // Builds one rules context from the record. Copying is deleted, so one drawing shares a single
  // context and at most one registry by reference.
  explicit Reasons(const Value& record) : c(record, datasets()) {}
  Reasons(const Reasons&) = delete;
  Ctx c;
  std::optional<Registry> reg;
  std::string of(const Value& section) {
    // The registry is only built the first time a section asks why it does not count, so drawing
    // sections that never ask costs no registry.
    if (!reg) reg.emplace(c, false);
    return reg->customReason(section);
  }
};
// Declared ahead because its definition comes after the exported functions below.
std::string sectionBody(App& app, Reasons& why, size_t index);

// The card id is "custom:" followed by the section id, and dashCard later strips that 7-character
// prefix for the Edit and Delete buttons. The section's index also travels with the card.
Card sectionCard(App& app, Reasons& why, size_t i) {
  const Value& s = (*sectionList(app))[i];
  std::string name = text(member(s, "name"));
  std::string body;
  // A section that cannot be drawn costs only its own card.
  try {
    body = sectionBody(app, why, i);
  } catch (const std::exception&) {
    body = "<p class=\"small warn\">This section could not be shown. Edit it to check its values.</p>";
  }
  return Card{"custom:" + text(member(s, "id")), name.empty() ? "Untitled section" : name, body, "", static_cast<long>(i)};
}

// Provider cards come first in registration order, then the qualifying sections in list order. A
// section with no home counts as "play". Sorting happens only after all cards are gathered.
std::vector<Card> tableCardList(App& app) {
  std::vector<Card> cards;
  for (auto& provide : cardProviders()) provide(app, cards);
  std::vector<std::string> pinned = idsAt(app.store.S, "pinned");
  Reasons why(app.store.S);
  if (Array* a = sectionList(app))
    for (size_t i = 0; i < a->size(); ++i) {
      const Value& s = (*a)[i];
      if (str(member(s, "home"), "play") == "play" || has(pinned, "custom:" + text(member(s, "id"))))
        cards.push_back(sectionCard(app, why, i));
    }
  cards = orderCards(app.store.S, std::move(cards));
  // The Artificer's workshop leads the remaining cards whatever the saved order says.
  std::stable_partition(cards.begin(), cards.end(), [](const Card& c) { return c.id == "gh-workshop"; });
  return cards;
}

std::string drawCards(App& app, const std::vector<Card>& cards) {
  std::string out;
  // The first and last flags disable the up and down buttons on the end cards.
  for (size_t i = 0; i < cards.size(); ++i) out += dashCard(app.store.S, cards[i], i == 0, i + 1 == cards.size());
  return out;
}

std::string tableCards(App& app) { return drawCards(app, tableCardList(app)); }

// The order a drag left among the cards of one parent: pinned ids first, then the others, each in
// their new order, then the entries of the old order that are not among them. A release in the
// same place stores nothing and takes no undo snapshot.
void dragOrder(App& app, const std::string& listed) {
  std::vector<std::string> moved;
  size_t from = 0;
  // The loop runs once past the last newline so the final segment is read; setting from past the
  // end stops it. Empty segments fail cardId and are skipped.
  while (from <= listed.size() && moved.size() < kMaxLayoutIds) {
    size_t nl = listed.find('\n', from);
    std::string id = listed.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    from = nl == std::string::npos ? listed.size() + 1 : nl + 1;
    if (cardId(id) && !has(moved, id)) moved.push_back(id);
  }
  std::vector<Card> cards = tableCardList(app);
  std::vector<std::string> known;
  for (const auto& c : cards) known.push_back(c.id);
  if (Array* a = sectionList(app))
    for (const auto& sec : *a) known.push_back("custom:" + text(member(sec, "id")));
  std::erase_if(moved, [&](const std::string& id) { return !has(known, id); });
  // A single known id gives no order to store.
  if (moved.size() < 2) return;
  // before is the moved ids in their current displayed order, used to detect a drop that changes
  // nothing.
  std::vector<std::string> before;
  for (const auto& c : cards)
    if (has(moved, c.id)) before.push_back(c.id);
  std::vector<std::string> pinned = idsAt(app.store.S, "pinned"), ids;
  for (const auto& id : moved)
    if (has(pinned, id)) ids.push_back(id);
  for (const auto& id : moved)
    if (!has(pinned, id)) ids.push_back(id);
  if (ids == before) return;
  // Entries of the stored order that are not among the dragged ids are kept after them, up to the
  // cap, so cards on other pages keep their relative order.
  for (const auto& old : idsAt(app.store.S, "order"))
    if (!has(ids, old) && ids.size() < kMaxLayoutIds) ids.push_back(old);
  app.store.remember();
  storeIds(app, "order", ids);
  // mark is used here rather than commit.
  app.store.mark();
}

// ---- the card actions ----

void collapse(App& app, const std::string& id) {
  // dashCard reads collapsed state from the same two lists, so the two functions must agree on the
  // party-practical exception.
  app.store.remember();
  // The party practicalities start collapsed: opening them is what the record keeps.
  if (id == "party-practical") toggleIn(app, "expanded", id);
  else toggleIn(app, "collapsed", id);
  app.store.commit();
}

// Swaps a card with its neighbour in the shown order, then stores the whole order. Only "-1" and
// "1" are accepted. A card not on the table is looked up among journal sections, ordered the same
// way.
void move(App& app, const std::string& id, const std::string& dir) {
  if (dir != "-1" && dir != "1") return;
  std::vector<Card> cards = tableCardList(app);
  // A section kept in World & journal and not on the table moves among the journal's sections.
  if (std::none_of(cards.begin(), cards.end(), [&](const Card& c) { return c.id == id; })) {
    std::vector<Card> journal;
    Reasons why(app.store.S);
    if (Array* a = sectionList(app))
      for (size_t i = 0; i < a->size(); ++i)
        if (str(member((*a)[i], "home")) == "journal") journal.push_back(sectionCard(app, why, i));
    cards = orderCards(app.store.S, std::move(journal));
  }
  std::vector<std::string> ids;
  for (const auto& c : cards) ids.push_back(c.id);
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return;
  size_t at = static_cast<size_t>(it - ids.begin());
  size_t to = dir == "1" ? at + 1 : at - 1;
  // Moving the first card earlier or the last card later stores nothing and takes no undo step.
  if ((dir == "-1" && at == 0) || to >= ids.size()) return;
  // Pinned cards stay ahead of the others: a move never crosses that line.
  std::vector<std::string> pinned = idsAt(app.store.S, "pinned");
  // Example: with ids [p, a, b] and only p pinned, moving a earlier would swap it with p, so
  // nothing happens.
  if (has(pinned, ids[at]) != has(pinned, ids[to])) return;
  std::swap(ids[at], ids[to]);
  for (const auto& old : idsAt(app.store.S, "order"))
    if (!has(ids, old) && ids.size() < kMaxLayoutIds) ids.push_back(old);
  app.store.remember();
  storeIds(app, "order", ids);
  app.store.commit();
}

// Clears order, pinned and collapsed. Expanded is cleared only if it exists, which puts the party
// practicalities back to collapsed.
void resetLayout(App& app) {
  app.store.remember();
  Object& d = dashboard(app);
  for (auto k : {"order", "pinned", "collapsed"}) d[k] = Array{};
  if (d.contains("expanded")) d["expanded"] = Array{};
  app.store.commit("Layout reset.");
}

// Only counter and item sections respond. A linked item's qty is the current value, and both the
// section value and that qty get the result. With no cap (0 or less) the limit is 100000; with cap
// 5 at 5, "+1" stays 5 but still commits.
void counter(App& app, const Event& e) {
  auto i = sectionIndex(app, e.get("id"));
  std::string d = e.get("delta");
  if (!i || (d != "1" && d != "-1")) return;
  Value& s = (*sectionList(app))[*i];
  std::string type(str(member(s, "type")));
  if (type != "counter" && type != "item") return;
  double cap = num(member(s, "max"));
  Value* item = nullptr;
  if (type == "item" && !str(member(s, "item")).empty())
    if (Value* inv = member(app.store.S, "inventory"); inv && inv->is_array())
      for (auto& x : inv->as_array())
        if (str(member(x, "id")) == str(member(s, "item"))) item = &x;
  double now = item ? num(member(*item, "qty")) : num(member(s, "value"));
  double next = clampNumber(now + (d == "1" ? 1 : -1), 0, cap > 0 ? cap : 100000);
  app.store.remember();
  s.as_object()["value"] = next;
  if (item && item->is_object()) item->as_object()["qty"] = next;
  app.store.commit();
}

// Removes the section itself, its use record under used["section:<id>"], and its card id from each
// dashboard list present, all in one undo step.
void deleteSection(App& app, const std::string& id) {
  auto i = sectionIndex(app, id);
  if (!i) return;
  app.store.remember();
  Array& a = *sectionList(app);
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(*i));
  if (Value* used = member(app.store.S, "used"); used && used->is_object()) eraseStable(used->as_object(), "section:" + id);
  std::string card = "custom:" + id;
  for (auto k : {"order", "collapsed", "pinned", "expanded"}) {
    // dashboard(app) creates the default dashboard if needed; lists absent from it are skipped
    // rather than written as empty.
    if (!dashboard(app).contains(k)) continue;
    std::vector<std::string> ids = idsAt(app.store.S, k);
    std::erase(ids, card);
    storeIds(app, k, ids);
  }
  app.store.commit("Section deleted. Undo restores it.");
}

// ---- the section editor ----

struct Editor {
  bool open = false;
  std::string editing;  // id of the section being edited; empty for a new one
  Value draft;
};
Editor& editorOf(App& app) { return app.view<Editor>("cards.editor"); }

// Defaults for every field any section type can use, so switching types in the editor never meets
// a missing key. The id comes from uid, and saveSection checks it against existing sections again.
Value newSection(App& app) {
  return Object{{"id", uid(app.platform)}, {"type", "resource"}, {"name", ""},       {"description", ""},
                {"source", ""},             {"active", true},     {"home", "play"},   {"value", 0},
                {"max", 3},                 {"bonus", 1},         {"target", "skill:Perception"},
                {"condition", "always"},    {"item", ""},         {"spell", ""},      {"recovery", "long"},
                {"items", Array{}},         {"preset", ""},       {"fields", Object{}}};
}

// Each input carries data-v8-edit=<key>; editorInput writes its value back to the same key in the
// draft.
std::string editField(std::string_view label, std::string_view key, const Value& d, std::string_view type = "text",
                      std::string_view extra = "") {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr("data-v8-edit", key) +
         attr("value", text(member(d, key))) + std::string(extra) + "></label>";
}
std::string editSelect(std::string_view label, std::string_view key, const Value& d, const Options& opts) {
  std::string current = text(member(d, key));
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-v8-edit", key) + ">";
  for (const auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}

// Renders from the draft. Which fields appear depends on the type: resources ask for 1–100 uses,
// counters and items for a cap and a current value, and bonuses for a target, an amount and a
// condition. The spell field appears only for the concentration condition. Only inventory entries
// with an id appear in the item select.
std::string editorBody(App& app) {
  const Value& d = editorOf(app).draft;
  std::string type(str(member(d, "type"), "resource"));
  std::string out = "<div class=\"form-grid\">" + editSelect("Section type", "type", d, sectionTypes()) +
                    editField("Name", "name", d, "text", " maxlength=\"200\"") +
                    editSelect("Home page", "home", d, {{"play", "At the table"}, {"journal", "World & journal"}}) +
                    editField("Source (optional)", "source", d, "text", " maxlength=\"200\"") + "</div>";
  out += "<label class=\"field area\"><span>" + std::string(type == "notes" ? "Notes" : "Description / reminder (optional)") +
         "</span><textarea data-v8-edit=\"description\">" + esc(text(member(d, "description"))) + "</textarea></label>";
  out += "<div class=\"form-grid\">";
  if (type == "resource" || type == "counter" || type == "item") {
    out += editField(type == "resource" ? "Maximum uses" : "Cap (0 = no cap)", "max", d, "number",
                     type == "resource" ? " min=\"1\" max=\"100\" step=\"1\"" : " min=\"0\" max=\"100000\"");
    if (type != "resource") out += editField(type == "item" ? "Quantity" : "Current value", "value", d, "number", " min=\"0\"");
    out += editSelect("Recover / reset on", "recovery", d, recoveries());
  }
  if (type == "bonus") {
    out += editSelect("Bonus target", "target", d, targetBonuses()) +
           editField("Bonus / penalty", "bonus", d, "number", " min=\"-100\" max=\"100\" step=\"1\"") +
           editSelect("Applies when", "condition", d, sectionConditions());
    if (str(member(d, "condition")) == "concentration")
      out += editField("Required concentration spell", "spell", d, "text", " maxlength=\"200\"");
  }
  Options items{{"", "No item requirement"}};
  if (const Value* inv = app.store.get("inventory"); inv && inv->is_array())
    for (const auto& x : inv->get_array())
      if (!text(member(x, "id")).empty()) {
        std::string n = text(member(x, "name"));
        items.emplace_back(text(member(x, "id")), n.empty() ? std::string("Unnamed item") : n);
      }
  out += editSelect(type == "bonus" ? "Required active mechanical item" : "Linked carried item", "item", d, items);
  if (type == "checklist") out += editSelect("Reset checks on", "recovery", d, recoveries());
  out += "</div>";
  if (type == "checklist") {
    std::string lines;
    // Checklist lines are shown joined with newlines in one textarea; linesFrom splits them again
    // on input.
    if (const Value* l = member(d, "items"); l && l->is_array())
      for (const auto& line : l->get_array()) lines += (lines.empty() ? "" : "\n") + text(member(line, "text"));
    out += "<label class=\"field area\"><span>One checklist item per line</span><textarea data-v8-edit-items=\"lines\">" +
           esc(lines) + "</textarea></label>";
  }
  // Preset fields show their preset prompt as label and are tagged data-v8-preset-field, which
  // only updates keys that already exist.
  if (const Value* f = member(d, "fields"); f && f->is_object() && !f->get_object().empty()) {
    out += "<div class=\"form-grid\">";
    for (const auto& kv : f->get_object())
      out += "<label class=\"field\"><span>" + esc(fieldLabel(str(member(d, "preset")), kv.key())) +
             "</span><input type=\"text\"" + attr("data-v8-preset-field", kv.key()) + attr("value", text(kv.value())) + "></label>";
    out += "</div>";
  }
  return out + "<div class=\"dialog-actions\">" + btn("Save section", "v8-section-save", "", "primary") + btn("Cancel", "close") +
         "</div>";
}

// An empty id starts a new section and is refused once the list holds kMaxSections. Otherwise the
// stored section is copied into the draft; an unknown id or a non-object entry opens nothing.
void openEditor(App& app, const std::string& id) {
  Editor& ed = editorOf(app);
  if (id.empty()) {
    if (Array* a = sectionList(app); a && a->size() >= kMaxSections)
      throw Refusal("A character can keep at most 200 custom sections.");
    ed.draft = newSection(app);
  } else {
    auto i = sectionIndex(app, id);
    if (!i) return;
    ed.draft = (*sectionList(app))[*i];
    if (!ed.draft.is_object()) return;
  }
  ed.editing = id;
  app.openDialog(id.empty() ? "Add section" : "Edit section", editorBody(app));
  // open is set only after the dialog opens, so fromPreset can tell whether opening succeeded.
  ed.open = true;
}

void presetsDialog(App& app) {
  std::string body = "<p>These start in World &amp; journal. Pin a record to bring it onto your play page.</p><div class=\"dialog-actions\">";
  // attr's output starts with a space; substr(1) drops it before the text is passed to btn as
  // extra attributes.
  for (const auto& p : presets()) body += btn(esc(p.name), "v8-preset", attr("data-key", p.key).substr(1));
  app.openDialog("Campaign section presets", body + btn("Cancel", "close") + "</div>");
}

// Opens a blank new-section editor, then overwrites the draft with the preset's type, name,
// journal home, source, empty fields and unticked lines, and redraws. If openEditor throws, its
// Refusal reaches the caller and nothing opens.
void fromPreset(App& app, const std::string& key) {
  auto p = std::find_if(presets().begin(), presets().end(), [&](const Preset& x) { return x.key == key; });
  if (p == presets().end()) return;
  openEditor(app, "");
  Editor& ed = editorOf(app);
  if (!ed.open) return;
  Object& d = ed.draft.as_object();
  d["type"] = p->type;
  d["name"] = p->name;
  d["home"] = "journal";
  d["source"] = "Player Setting Guide";
  d["preset"] = p->key;
  Object fields;
  for (const auto& f : p->fields) fields[f.first] = "";
  d["fields"] = std::move(fields);
  Array lines;
  for (const auto& l : p->lines) lines.push_back(Object{{"text", l}, {"done", false}});
  d["items"] = std::move(lines);
  // Papers stay checked until the player clears them, rest or no rest.
  if (p->type == "checklist") d["recovery"] = "manual";
  app.openDialog("Add section", editorBody(app));
}

// New checklist lines keep the tick of an old line with the same text.
Array linesFrom(const std::string& typed, const Value* old) {
  std::vector<std::pair<std::string, bool>> before;
  if (old && old->is_array())
    for (const auto& l : old->get_array()) before.emplace_back(text(member(l, "text")), truthy(member(l, "done")));
  Array out;
  size_t from = 0;
  while (from <= typed.size()) {
    size_t nl = typed.find('\n', from);
    std::string line = trim(typed.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    from = nl == std::string::npos ? typed.size() + 1 : nl + 1;
    if (line.empty()) continue;
    bool done = false;
    auto it = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == line; });
    if (it != before.end()) {
      done = it->second;
      before.erase(it);
    }
    out.push_back(Object{{"text", line}, {"done", done}});
  }
  return out;
}

// Typing into the editor changes its copy; a new kind, condition or item redraws it.
bool editorInput(App& app, const Event& e, bool changed) {
  bool plain = e.has("v8-edit"), lines = e.has("v8-edit-items"), preset = e.has("v8-preset-field");
  if (!plain && !lines && !preset) return false;
  Editor& ed = editorOf(app);
  if (!ed.open || !app.dialogOpen || !ed.draft.is_object()) return true;
  Object& d = ed.draft.as_object();
  if (lines) {
    d["items"] = linesFrom(e.value, d.if_contains("items"));
    return true;
  }
  if (preset) {
    if (!d.contains("fields") || !d["fields"].is_object()) d["fields"] = Object{};
    Object& f = d["fields"].as_object();
    // Only fields the preset created are updated, each capped at 2000 characters.
    if (f.contains(e.get("v8-preset-field"))) f[e.get("v8-preset-field")] = e.value.substr(0, 2000);
    return true;
  }
  std::string key = e.get("v8-edit");
  static const char* const keys[] = {"type", "name", "home", "source", "description", "max", "value",
                                     "recovery", "target", "bonus", "condition", "spell", "item"};
  // Any key outside this list is claimed but not stored.
  if (std::none_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; })) return true;
  d[key] = e.value;
  if (!changed) return true;
  // Choosing a linked item copies its current qty into value, so the counter starts from the
  // inventory count.
  if (key == "item" && !e.value.empty())
    if (const Value* inv = app.store.get("inventory"); inv && inv->is_array())
      for (const auto& x : inv->get_array())
        if (str(member(x, "id")) == e.value) d["value"] = num(member(x, "qty"));
  // These keys change which fields the form shows, so the dialog is rebuilt from the draft.
  if (key == "type" || key == "condition" || key == "item")
    app.openDialog(ed.editing.empty() ? "Add section" : "Edit section", editorBody(app));
  return true;
}

// A number typed into the editor: blank counts as 0, anything else must be a finite number.
std::optional<double> typedNumber(const Value* v) {
  if (!v) return 0.0;
  if (v->is_number()) return std::isfinite(asDouble(*v)) ? std::optional<double>(asDouble(*v)) : std::nullopt;
  if (!v->is_string()) return std::nullopt;
  auto n = textToNumber(v->get_string());
  return n && std::isfinite(*n) ? n : std::nullopt;
}

// Checks a copy of the draft, so a refusal leaves the draft and the dialog as they were. Only
// after every check passes is the copy stored, the editor reset, the dialog closed and the change
// committed.
void saveSection(App& app) {
  Editor& ed = editorOf(app);
  if (!ed.open || !app.dialogOpen || !ed.draft.is_object()) return;
  Value s = ed.draft;
  Object& o = s.as_object();
  // Writes the value back truncated to the limit and returns the text as it was before truncation.
  auto textOf = [&](const char* k, size_t limit) {
    std::string t = text(o.if_contains(k));
    o[k] = t.substr(0, limit);
    return t;
  };
  std::string name = trim(textOf("name", 200));
  if (name.empty()) throw Refusal("Give the section a name.");
  o["name"] = name;
  textOf("source", 200);
  textOf("description", 50000);
  textOf("spell", 200);
  auto value = typedNumber(o.if_contains("value"));
  auto max = typedNumber(o.if_contains("max"));
  auto bonus = typedNumber(o.if_contains("bonus"));
  // Value, max and bonus must all be numbers, max must be within 0–100000, and the bonus within
  // ±100. Resources must also have a whole number of uses from 1 to 100; for example, 2.5 or 0 is
  // refused.
  if (!value || !max || !bonus || *max < 0 || *max > 100000 || std::abs(*bonus) > 100)
    throw Refusal("Check the counter and bonus values.");
  std::string type = text(o.if_contains("type"));
  if (!listed(sectionTypes(), type)) type = "resource";
  if (type == "resource" && (*max < 1 || *max > 100 || std::floor(*max) != *max)) throw Refusal("Resource pools need 1–100 uses.");
  std::string target = text(o.if_contains("target"));
  // Bonus sections must name a real bonus target; any other type quietly gets skill:Perception.
  if (!isBonusTarget(target)) {
    if (type == "bonus") throw Refusal("Check the counter and bonus values.");
    target = "skill:Perception";
  }
  o["type"] = type;
  o["value"] = *value;
  o["max"] = *max;
  o["bonus"] = *bonus;
  o["target"] = target;
  std::string home = text(o.if_contains("home")), condition = text(o.if_contains("condition")),
              recovery = text(o.if_contains("recovery"));
  o["home"] = home == "journal" ? "journal" : "play";
  o["condition"] = listed(sectionConditions(), condition) ? condition : "always";
  o["recovery"] = recovery == "short" || recovery == "manual" ? recovery : "long";
  o["active"] = truthy(o.if_contains("active"));
  o["item"] = text(o.if_contains("item"));
  if (!o.contains("items") || !o["items"].is_array()) o["items"] = Array{};
  if (o["items"].as_array().size() > kMaxLines) throw Refusal("A checklist holds at most 200 lines.");
  std::string id = text(o.if_contains("id"));
  std::optional<size_t> at;
  // Editing needs the section to still exist. A new section is refused at kMaxSections and gets
  // fresh ids until none collides.
  if (!ed.editing.empty()) {
    at = sectionIndex(app, ed.editing);
    if (!at) throw Refusal("That section no longer exists.");
  } else {
    if (Array* a = sectionList(app); a && a->size() >= kMaxSections)
      throw Refusal("A character can keep at most 200 custom sections.");
    // A fresh id that an existing section already holds (a pasted file) gets another one.
    while (sectionIndex(app, id)) id = uid(app.platform);
    o["id"] = id;
  }
  app.store.remember();
  Object& S = app.store.S.as_object();
  if (!S.contains("customSections") || !S["customSections"].is_array()) S["customSections"] = Array{};
  Array& list = S["customSections"].as_array();
  if (at) list[*at] = s;
  else list.push_back(s);
  // A linked item section also writes its value into every inventory entry carrying the linked id.
  if (type == "item" && !o["item"].as_string().empty())
    if (Value* inv = member(app.store.S, "inventory"); inv && inv->is_array())
      for (auto& x : inv->as_array())
        if (x.is_object() && str(member(x, "id")) == o["item"].as_string()) x.as_object()["qty"] = *value;
  ed = Editor{};
  app.closeDialog();
  app.store.commit("Section saved.");
}


}  // namespace

// Static registry that other modules push into; tableCardList calls each provider in order with
// the shared card vector.
std::vector<CardProvider>& cardProviders() {
  static std::vector<CardProvider> list;
  return list;
}

// Each card ranks by (0 if pinned, else 1) and then its position in the stored order, or
// order.size() if absent. The sort is stable, so unlisted cards keep their incoming order after
// listed ones. Example: order [b, a], pinned [c], cards [a, b, c, d] gives c, b, a, d.
std::vector<Card> orderCards(const Value& record, std::vector<Card> cards) {
  std::vector<std::string> order = idsAt(record, "order"), pinned = idsAt(record, "pinned");
  auto rank = [&](const Card& c) {
    auto it = std::find(order.begin(), order.end(), c.id);
    return std::pair<int, size_t>(has(pinned, c.id) ? 0 : 1, it == order.end() ? order.size() : static_cast<size_t>(it - order.begin()));
  };
  std::stable_sort(cards.begin(), cards.end(), [&](const Card& a, const Card& b) { return rank(a) < rank(b); });
  return cards;
}

// Draws one card. The body is left out when collapsed, and collapsed state is read from the
// expanded list for party-practical and from the collapsed list otherwise. Section cards, those
// with a non-negative section field, also get Edit and Delete. The card's own tools follow the
// standard ones.
std::string dashCard(const Value& record, const Card& card, bool first, bool last) {
  std::vector<std::string> pinned = idsAt(record, "pinned");
  bool isPinned = has(pinned, card.id);
  bool collapsed = card.id == "party-practical" ? !has(idsAt(record, "expanded"), card.id) : has(idsAt(record, "collapsed"), card.id);
  std::string id = attr("data-id", card.id).substr(1);
  std::string tools = btn(isPinned ? "Unpin" : "Pin", "v8-pin", id, "small ghost");
  if (card.section >= 0) {
    std::string sid = attr("data-id", card.id.substr(7)).substr(1);
    tools += btn("Edit", "v8-section-edit", sid, "small ghost") + btn("Delete", "v8-section-delete", sid, "small ghost danger");
  }
  tools += btn("↑", "v8-move", id + " data-dir=\"-1\" aria-label=\"Move card earlier\"" + (first ? " disabled" : ""), "small ghost") +
           btn("↓", "v8-move", id + " data-dir=\"1\" aria-label=\"Move card later\"" + (last ? " disabled" : ""), "small ghost");
  return "<article class=\"dash-card" + std::string(collapsed ? " collapsed" : "") + (isPinned ? " pinned" : "") + "\"" +
         attr("data-card", card.id) + "><header class=\"dash-head\"><span class=\"drag-handle\" aria-hidden=\"true\"" +
         attr("data-drag-card", card.id) + attr("title", "Drag to move") + ">⠿</span><button type=\"button\" class=\"dash-title\" "
         "data-action=\"v8-collapse\" " + id + " aria-expanded=\"" + (collapsed ? "false" : "true") + "\"><span aria-hidden=\"true\">" +
         (collapsed ? "▸" : "▾") + "</span> " + esc(card.title) + "</button><div class=\"dash-tools\">" + tools + card.tools +
         "</div></header>" + (collapsed ? "" : "<div class=\"dash-body\">" + card.body + "</div>") + "</article>";
}

namespace {

// Returns empty for an index outside the list. A linked item's status is shown for every type but
// bonus, which shows its reason in its own line instead.
std::string sectionBody(App& app, Reasons& reasons, size_t index) {
  Array* list = sectionList(app);
  if (!list || index >= list->size()) return "";
  const Value& s = (*list)[index];
  const Ctx& c = reasons.c;
  std::string id = text(member(s, "id")), type(str(member(s, "type"))), item(str(member(s, "item")));
  std::string out;
  if (std::string d = text(member(s, "description")); !d.empty()) out += "<p class=\"section-text\">" + esc(d) + "</p>";
  if (!item.empty() && type != "bonus") {
    std::string why = reasons.of(s);
    out += "<p class=\"small\">" + esc(why.empty() ? std::string("Linked item available") : why) + "</p>";
  }
  // Feature and bonus switches write straight to this record path through check.
  std::string active = "customSections." + std::to_string(index) + ".active";
  if (type == "resource") {
    // The pool key "section:<id>" is the same key deleteSection removes from used; max is clamped
    // to 0–100 when drawn.
    Pool p;
    p.id = id;
    p.key = "section:" + id;
    p.name = text(member(s, "name"));
    p.max = static_cast<int>(clampNumber(num(member(s, "max")), 0, 100));
    std::string rec(str(member(s, "recovery"), "long"));
    p.recovery = rec == "short" || rec == "manual" ? rec : "long";
    out += "<p class=\"small\">" + std::to_string(usesLeft(app.store.S, p)) + " of " + std::to_string(p.max) + " left</p>" +
           poolPips(app.store.S, p.key, p.max, p.name) + "<p class=\"small\">" + esc(recoveryText(p)) + "</p>";
  } else if (type == "feature") {
    out += check(app.store, "Active / relevant", active);
  } else if (type == "bonus") {
    std::string target(str(member(s, "target")));
    out += check(app.store, bonusLabel(target) + " " + sign(num(member(s, "bonus"))), active);
    std::string why = reasons.of(s);
    out += "<p class=\"small\">" + esc(why.empty() ? std::string("Eligible · included in calculations") : why) + " · " +
           esc(labelOf(sectionConditions(), str(member(s, "condition"), "always"))) + "</p>";
  } else if (type == "counter" || type == "item") {
    double cap = num(member(s, "max"));
    // When the linked item is found, its qty is the value shown; otherwise the section's own value
    // is shown.
    const Value* x = item.empty() ? nullptr : c.itemById(item);
    double value = x ? num(member(*x, "qty")) : num(member(s, "value"));
    std::string sid = attr("data-id", id).substr(1);
    out += "<div class=\"section-counter\">" + btn("−", "v8-counter", sid + " data-delta=\"-1\" aria-label=\"One less\"", "small") +
           "<strong>" + formatNumber(value) + (cap > 0 ? " / " + formatNumber(cap) : "") + "</strong>" +
           btn("+", "v8-counter", sid + " data-delta=\"1\" aria-label=\"One more\"", "small") + "</div>";
    if (type == "item") {
      if (item.empty()) out += "<p class=\"small\">Link an Equipment item in Edit to use its active bonuses.</p>";
      else out += "<p class=\"small\">Linked equipment: " + esc(x ? text(member(*x, "name")) : std::string("item missing")) + "</p>";
      out += "<p class=\"small\">Equipment owns this item’s properties and bonuses. Deleting this section removes only its "
             "quantity shortcut.</p>";
    }
  } else if (type == "checklist") {
    const Value* lines = member(s, "items");
    if (lines && lines->is_array() && !lines->get_array().empty()) {
      out += "<ol class=\"section-checklist\">";
      for (size_t i = 0; i < lines->get_array().size(); ++i) {
        const Value& l = lines->get_array()[i];
        // Each box carries the section id and the line index; the change listener checks both
        // before storing.
        out += "<li><label class=\"check\"><input type=\"checkbox\"" + attr("data-v8-check", "1") + attr("data-id", id) +
               attr("data-i", std::to_string(i)) + (truthy(member(l, "done")) ? " checked" : "") + "><span>" +
               esc(text(member(l, "text"))) + "</span></label></li>";
      }
      out += "</ol>";
    } else {
      out += "<p class=\"small\">No lines yet. Use Edit to add some.</p>";
    }
  }
  if (const Value* f = member(s, "fields"); f && f->is_object() && !f->get_object().empty()) {
    out += "<dl class=\"section-fields\">";
    for (const auto& kv : f->get_object()) {
      std::string v = text(kv.value());
      out += "<dt>" + esc(fieldLabel(str(member(s, "preset")), kv.key())) + "</dt><dd>" + (v.empty() ? std::string("—") : esc(v)) + "</dd>";
    }
    out += "</dl>";
  }
  if (std::string src = text(member(s, "source")); !src.empty()) out += "<p class=\"small\">Source: " + esc(src) + "</p>";
  return out;
}

}  // namespace

// Draws one section on its own, with a fresh context.
std::string customBody(App& app, size_t index) {
  Reasons why(app.store.S);
  return sectionBody(app, why, index);
}

// Journal sections use the same stored order as the table, but they are not joined by provider
// cards or pinned play sections.
std::string journalSectionCards(App& app) {
  std::vector<Card> cards;
  Reasons why(app.store.S);
  if (Array* a = sectionList(app))
    for (size_t i = 0; i < a->size(); ++i)
      if (str(member((*a)[i], "home")) == "journal") cards.push_back(sectionCard(app, why, i));
  return drawCards(app, orderCards(app.store.S, std::move(cards)));
}

void registerCards(App& app) {
  app.tableCards.push_back(tableCards);
  app.dispatch.add({"cards", Slot::Layout,
                    [](const Event& e, App&) {
                      static const char* const names[] = {"v8-collapse",      "v8-pin",          "v8-move",
                                                          "v8-layout-reset",  "v8-section-new",  "v8-section-edit",
                                                          "v8-section-save",  "v8-section-delete", "v8-counter",
                                                          "v8-presets",       "v8-preset",       "v8-drag-order"};
                      return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return e.action == n; });
                    },
                    [](App& a, const Event& e) {
                      const std::string& n = e.action;
                      std::string id = e.get("id");
                      // Actions that need no card id, or that find their section themselves, are
                      // handled first. Only collapse, move and the remaining action, v8-pin, check
                      // the id with cardId.
                      if (n == "v8-layout-reset") return resetLayout(a);
                      if (n == "v8-section-new") return openEditor(a, "");
                      if (n == "v8-section-save") return saveSection(a);
                      if (n == "v8-counter") return counter(a, e);
                      if (n == "v8-presets") return presetsDialog(a);
                      if (n == "v8-preset") return fromPreset(a, e.get("key"));
                      if (n == "v8-drag-order") return dragOrder(a, e.get("ids"));
                      if (n == "v8-section-edit") return openEditor(a, id);
                      if (n == "v8-section-delete") return deleteSection(a, id);
                      if (!cardId(id)) return;
                      if (n == "v8-collapse") return collapse(a, id);
                      if (n == "v8-move") return move(a, id, e.get("dir"));
                      a.store.remember();
                      toggleIn(a, "pinned", id);
                      a.store.commit();
                    },
                    "Could not complete that action."});
  // Checklist box inputs are claimed without storing; editor inputs update the draft without
  // redrawing.
  app.inputListeners.push_back([](App& a, const Event& e) { return e.has("v8-check") || editorInput(a, e, false); });
  app.changeListeners.push_back([](App& a, const Event& e) {
    // The line index must be a whole number inside the list, and the line must be an object. Each
    // tick is stored as its own undo step.
    if (e.has("v8-check")) {
      auto i = sectionIndex(a, e.get("id"));
      auto line = textToNumber(e.get("i"));
      if (!i || !line) return true;
      Value* items = member((*sectionList(a))[*i], "items");
      if (!items || !items->is_array() || *line < 0 || std::floor(*line) != *line ||
          *line >= static_cast<double>(items->get_array().size()))
        return true;
      Value& l = items->as_array()[static_cast<size_t>(*line)];
      if (!l.is_object()) return true;
      a.store.remember();
      l.as_object()["done"] = e.checked;
      a.store.commit();
      return true;
    }
    // Every other change event goes to the editor with changed set, which may redraw the dialog.
    return editorInput(a, e, true);
  });
}

}  // namespace hm
