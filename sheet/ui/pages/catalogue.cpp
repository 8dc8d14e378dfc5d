// The catalogue dialog: search the items of the free rules and of other books and add one to the
// inventory, or search the spell list and open a spell's reader. Typing redraws only the result
// list (a `patch` of one element), so the search box keeps its focus.
#include <algorithm>
#include <cmath>
#include <map>

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/catalogue.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/reader.hpp"

namespace hm {

namespace {

// The filter f holds the query, group, rarity and source. sel is the chosen item id, and level
// stays empty for any level.
struct CatView {
  CatFilter f;
  std::optional<int> sel;
  std::string mode = "items";  // items or spells
  std::string level;           // spell level filter: empty or 0..9
};

// Interface state of the window: lasts until the page is reloaded, whichever character is live.
CatView& catView(App& app) {
  // One CatView is kept under the key "CatView"; every handler here reads and edits that same
  // object.
  return app.view<CatView>("CatView");
}

// The search keys of the spells, worked out once: name, school, classes and level.
struct SpellKey {
  const Value* spell;
  std::string key, line;
  int level;
};
// Builds the spell search keys once and caches them, keyed by the address of the datasets object.
// They are rebuilt only when datasets() returns a different object.
const std::vector<SpellKey>& spellKeys() {
  static const Datasets* built = nullptr;
  static std::vector<SpellKey> keys;
  const Datasets& d = datasets();
  if (built == &d) return keys;
  built = &d;
  // Clearing first keeps pointers into an earlier dataset from lingering in the cache.
  keys.clear();
  for (const auto& s : d.spells()) {
    int level = static_cast<int>(num(member(s, "level")));
    std::string classes;
    if (const Value* c = member(s, "classes"); c && c->is_array())
      for (const auto& k : c->get_array()) classes += (classes.empty() ? "" : ", ") + text(k);
    std::string school = text(member(s, "school"));
    std::string levelText = level == 0 ? "Cantrip" : "Level " + std::to_string(level);
    std::string line = levelText + (school.empty() ? "" : " · " + school) + (classes.empty() ? "" : " · " + classes);
    // The search key covers the name plus the line. For example, a level 3 Evocation spell for
    // Wizard and Sorcerer gets the line "Level 3 · Evocation · Wizard, Sorcerer", so words for
    // school, class or level also match.
    keys.push_back({&s, catalogueKey(text(member(s, "name")) + " " + line), line, level});
  }
  // Sorts by lowercased name. The stable sort keeps dataset order for spells whose names are
  // equal.
  std::stable_sort(keys.begin(), keys.end(), [](const SpellKey& a, const SpellKey& b) {
    return lower(text(member(*a.spell, "name"))) < lower(text(member(*b.spell, "name")));
  });
  return keys;
}

// Joins the non-empty parts with dots. {"", "Rare", ""} gives "Rare", and {"10 gp", "2 lb"} gives
// "10 gp · 2 lb".
std::string joinDots(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts)
    if (!p.empty()) out += (out.empty() ? "" : " · ") + p;
  return out;
}

std::string groupLabel(const CatEntry& e) {
  for (const auto& [value, label] : GH_CAT_GROUPS)
    if (value == e.c) return label;
  // A group code missing from GH_CAT_GROUPS is shown as the raw code.
  return e.c;
}

std::string itemList(const CatView& v) {
  // The count line shows how many items pass the filter against the whole catalogue, for example
  // "12 of 400 items".
  auto shown = catalogueFilter(v.f);
  size_t total = catalogueItems().size();
  std::string out = "<p class=\"small cat-count\">" + std::to_string(shown.size()) + " of " + std::to_string(total) + " items</p>";
  if (shown.empty()) return out + "<p class=\"empty\">Nothing matches. Try a shorter word, or clear the filters.</p>";
  out.reserve(shown.size() * 220);
  out += "<ul class=\"cat-rows\">";
  for (const CatEntry* e : shown) {
    // aria-pressed marks the row of the selected item, which is how the selection shows in the
    // list.
    bool on = v.sel && *v.sel == e->i;
    // Magic items show their type and other items their group label. Entries whose source is not
    // "S" are tagged "summary".
    std::string line = joinDots({e->magic() ? e->t : groupLabel(*e), e->r, e->src == "S" ? "" : "summary"});
    // A weight of 0 is left out, so an item with no cost and no weight gets no price span.
    std::string price = joinDots({e->cost, e->w != 0 ? formatNumber(e->w) + " lb" : ""});
    out += "<li><button type=\"button\" class=\"cat-row\" data-action=\"gh-cat-pick\" data-id=\"" + std::to_string(e->i) +
           "\" aria-pressed=\"" + (on ? "true" : "false") + "\"><strong>" + esc(e->n) + "</strong><span class=\"small\">" +
           esc(line) + "</span>" + (price.empty() ? "" : "<span class=\"small\">" + esc(price) + "</span>") + "</button></li>";
  }
  return out + "</ul>";
}

// Counts the matches while it builds the rows, so the count line is written after the loop but
// placed above the list.
std::string spellList(const CatView& v) {
  std::vector<std::string> words = catalogueWords(v.f.q);
  const auto& all = spellKeys();
  std::string rows;
  size_t n = 0;
  for (const auto& k : all) {
    // The level filter compares the spell's level as text with the stored digit; an empty filter
    // lets every level through.
    if (!v.level.empty() && std::to_string(k.level) != v.level) continue;
    if (!catalogueMatches(k.key, words)) continue;
    ++n;
    rows += "<li><button type=\"button\" class=\"cat-row\" data-action=\"core-spell-read\"" +
            attr("data-id", text(member(*k.spell, "id"))) + "><strong>" + esc(text(member(*k.spell, "name"))) +
            "</strong><span class=\"small\">" + esc(k.line) + "</span></button></li>";
  }
  std::string out = "<p class=\"small cat-count\">" + std::to_string(n) + " of " + std::to_string(all.size()) + " spells</p>";
  if (n == 0) return out + "<p class=\"empty\">Nothing matches. Try a shorter word, or clear the filters.</p>";
  return out + "<ul class=\"cat-rows\">" + rows + "</ul>";
}

std::string listMarkup(const CatView& v) { return v.mode == "spells" ? spellList(v) : itemList(v); }

std::string detailMarkup(const CatView& v) {
  // In spell mode the detail pane only gives a hint, because spell rows send core-spell-read
  // rather than selecting.
  if (v.mode == "spells")
    return "<p class=\"small\">Choose a spell on the left to open its rules text.</p>";
  // A selection that catalogueItemById no longer finds is treated like no selection.
  const CatEntry* e = v.sel ? catalogueItemById(*v.sel) : nullptr;
  if (!e) return "<p class=\"small\">Choose an item on the left to read it and add it to your inventory.</p>";
  std::string out = "<h3>" + esc(e->n) + "</h3>";
  if (!e->aka.empty()) out += "<p class=\"small\">Also known as " + esc(e->aka) + ".</p>";
  std::string meta = itemMeta(*e);
  out += "<p class=\"small\"><strong>" + esc(meta.empty() ? groupLabel(*e) : meta) + "</strong></p>";
  std::string facts = joinDots({e->cost.empty() ? "" : "Cost " + e->cost, e->w != 0 ? "Weight " + formatNumber(e->w) + " lb" : "",
                                itemSource(e->src)});
  if (!facts.empty()) out += "<p class=\"small\">" + esc(facts) + "</p>";
  out += "<div class=\"reference-reader\">" + paragraphsHtml(itemText(*e)) + "</div>";
  if (e->summary) out += "<p class=\"small\">Summary written for this tool. Check the book for the real wording.</p>";
  // The inputs carry data-form names qty, bonus and base, which add reads back from the event's
  // form.
  std::string add = "<label class=\"field\"><span>Quantity</span><input id=\"ghCatQty\" data-form=\"qty\" type=\"number\" "
                    "min=\"1\" step=\"1\" value=\"1\"></label>";
  // The +1 to +3 bonus choice is offered only when cataloguePlus returns something for the item's
  // name.
  if (!cataloguePlus(e->n).empty())
    add += "<label class=\"field\"><span>Bonus</span><select id=\"ghCatBonus\" data-form=\"bonus\"><option value=\"1\">+1</option>"
           "<option value=\"2\">+2</option><option value=\"3\">+3</option></select></label>";
  CatBases bases = catalogueBases(*e);
  // A base picker appears only when there is more than one base. Its empty "Choose one" option
  // leaves the choice to cataloguePlan.
  if (bases.list.size() > 1) {
    add += "<label class=\"field\"><span>" + std::string(bases.kind == "weapon" ? "Weapon" : "Armour") +
           "</span><select id=\"ghCatBase\" data-form=\"base\"><option value=\"\">Choose one</option>";
    for (const CatEntry* b : bases.list)
      add += "<option value=\"" + std::to_string(b->i) + "\">" + esc(b->n) + "</option>";
    add += "</select></label>";
  }
  add += btn("Add to inventory", "gh-cat-add", "", "primary");
  out += "<div class=\"card-actions cat-add\">" + add + "</div>";
  if (std::string applies = catalogueApplies(*e); !applies.empty()) out += "<p class=\"small cat-applies\">" + esc(applies) + "</p>";
  return out;
}

// The elements with ids ghCatList and ghCatDetail are the targets that patch replaces later, so
// those ids must stay as they are.
std::string dialogBody(const CatView& v) {
  bool spells = v.mode == "spells";
  std::string out = "<div class=\"catalogue\"><div class=\"filters\" role=\"group\" aria-label=\"Catalogue\">";
  for (auto [key, label] : {std::pair{"items", "Items"}, std::pair{"spells", "Spells"}})
    out += "<button type=\"button\" class=\"ghost small\" data-action=\"gh-cat-mode\"" + attr("data-id", key) +
           attr("aria-pressed", v.mode == key ? "true" : "false") + ">" + label + "</button>";
  out += "</div><div class=\"cat-grid\"><div class=\"cat-left\">";
  // The placeholder gives the full count of the current mode, not the filtered count.
  std::string placeholder = spells ? "Search " + std::to_string(spellKeys().size()) + " spells"
                                   : "Search " + std::to_string(catalogueItems().size()) + " items";
  out += "<label class=\"field\"><span>Search</span><input type=\"search\" id=\"ghCatSearch\" data-gh-cat-search=\"\" "
         "autocomplete=\"off\"" +
         attr("placeholder", placeholder) + attr("value", v.f.q) + "></label>";
  if (spells) {
    out += "<label class=\"field\"><span>Level</span><select data-gh-cat=\"level\"><option value=\"\">Any</option>";
    for (int l = 0; l <= 9; ++l)
      out += "<option value=\"" + std::to_string(l) + "\"" + (v.level == std::to_string(l) ? " selected" : "") + ">" +
             (l == 0 ? std::string("Cantrip") : "Level " + std::to_string(l)) + "</option>";
    out += "</select></label>";
  } else {
    out += "<div class=\"filters\" role=\"group\" aria-label=\"Groups\">";
    for (const auto& [value, label] : GH_CAT_GROUPS)
      out += "<button type=\"button\" class=\"ghost small\" data-action=\"gh-cat-cat\"" + attr("data-id", value) +
             attr("aria-pressed", v.f.cat == value ? "true" : "false") + ">" + esc(label) + "</button>";
    out += "</div><div class=\"card-actions\"><label class=\"field\"><span>Rarity</span><select data-gh-cat=\"rar\"><option value=\"\">Any</option>";
    for (const auto& r : GH_RARITIES)
      out += "<option" + attr("value", r) + (v.f.rar == r ? " selected" : "") + ">" + esc(r) + "</option>";
    out += "</select></label><label class=\"field\"><span>Source</span><select data-gh-cat=\"src\"><option value=\"\">Any</option>";
    for (auto [value, label] : {std::pair{"S", "Free rules 2024"}, std::pair{"X", "Other books (summaries)"}})
      out += "<option" + attr("value", value) + (v.f.src == value ? " selected" : "") + ">" + label + "</option>";
    out += "</select></label></div>";
  }
  out += "<div id=\"ghCatList\" class=\"cat-list\">" + listMarkup(v) + "</div></div>";
  out += "<div id=\"ghCatDetail\" class=\"cat-detail\">" + detailMarkup(v) + "</div></div>";
  out += "<p class=\"small\">A catalogue, not a shop: adding an item costs nothing here. Free-rules entries use the rules text. "
         "Entries from other books are short summaries and the list of those is not complete.</p></div>";
  return out;
}

// Rebuilds the whole dialog, titled by mode. Mode and group changes use this, while typing and
// picking only patch parts.
void open(App& app) {
  CatView& v = catView(app);
  app.openDialog(v.mode == "spells" ? "Spell list" : "Item catalogue", dialogBody(v));
}

// Redraws one part of the open dialog in place.
void patch(App& app, const char* id, const std::string& html, bool top = false) {
  // With no dialog open no effect is queued, so late events cannot patch a closed window.
  if (!app.dialogOpen) return;
  Object op{{"op", "patch"}, {"id", id}, {"html", html}};
  if (top) op["top"] = true;
  app.fx.add(std::move(op));
}

void add(App& app, const Event& e) {
  CatView& v = catView(app);
  // cataloguePlan turns the selection and the raw form strings into a plan; an empty plan means
  // nothing is chosen.
  const CatEntry* entry = v.sel ? catalogueItemById(*v.sel) : nullptr;
  auto form = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  auto plan = cataloguePlan(entry, form("qty"), form("bonus"), form("base"));
  if (!plan) throw Refusal("Choose an item first.");
  auto size = [&](const char* list) {
    const Value* l = app.store.get(list);
    return l && l->is_array() ? l->get_array().size() : 0;
  };
  // Both list limits are checked before remember, so a refusal leaves no undo step behind.
  if (size("inventory") >= MAX_LIST_ENTRIES)
    throw Refusal("The inventory holds " + std::to_string(MAX_LIST_ENTRIES) + " records, the most a character file keeps.");
  // The attack list is checked only when the plan carries a weapon key.
  if (!plan->weaponKey.empty() && size("attacks") >= MAX_LIST_ENTRIES)
    throw Refusal("The attack list holds " + std::to_string(MAX_LIST_ENTRIES) + " records, the most a character file keeps.");
  app.store.remember();
  // catalogueApply edits the record and returns the message, which is shown after the commit.
  std::string message = catalogueApply(app.store.S, app.platform, std::move(*plan));
  app.store.commit();
  app.store.notify(message);
}

bool oneOf(const std::string& a, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), a) != names.end();
}

}  // namespace

void registerCatalogue(App& app) {
  app.dispatch.add({"catalogue", Slot::Pages,
                    [](const Event& e, App&) {
                      return oneOf(e.action, {"gh-cat-open", "gh-cat-cat", "gh-cat-pick", "gh-cat-add", "gh-cat-mode"});
                    },
                    [](App& a, const Event& e) {
                      CatView& v = catView(a);
                      if (e.action == "gh-cat-open") {
                        // With a name, the item is preselected and the filter is reset to its
                        // name, group "all", and no rarity or source. The mode switches to items.
                        // An unknown name opens the dialog with the current view.
                        if (e.has("name")) {
                          if (const CatEntry* c = itemByName(e.get("name"))) {
                            v.sel = c->i;
                            v.f = CatFilter{c->n, "all", "", ""};
                            v.mode = "items";
                          }
                        }
                        open(a);
                      } else if (e.action == "gh-cat-mode") {
                        // Any id other than "spells" selects items.
                        v.mode = e.get("id") == "spells" ? "spells" : "items";
                        open(a);
                      } else if (e.action == "gh-cat-cat") {
                        std::string id = e.get("id");
                        bool known = false;
                        // An unknown group id falls back to "all".
                        for (const auto& g : GH_CAT_GROUPS) known = known || g.first == id;
                        v.f.cat = known ? id : "all";
                        open(a);
                      } else if (e.action == "gh-cat-pick") {
                        auto id = textToNumber(e.get("id"));
                        // Ignores a pick that is not a whole number from 0 to 1e6 or that names no
                        // item. The upper bound keeps the cast to int in range.
                        if (!id || *id != std::floor(*id) || *id < 0 || *id > 1e6 || !catalogueItemById(static_cast<int>(*id))) return;
                        v.sel = static_cast<int>(*id);
                        // The list is patched too, so aria-pressed moves to the newly picked row.
                        patch(a, "ghCatList", listMarkup(v));
                        patch(a, "ghCatDetail", detailMarkup(v), true);
                      } else {
                        add(a, e);
                      }
                    },
                    "Could not complete that action."});
  // Runs on each keystroke. The query is cut to 200 characters, and an unchanged query skips the
  // patch, so only the list is redrawn and the search box keeps its focus.
  app.inputListeners.push_back([](App& a, const Event& e) {
    if (e.has("gh-cat-search")) {
      CatView& v = catView(a);
      std::string q = e.value.substr(0, 200);
      if (q == v.f.q) return true;
      v.f.q = std::move(q);
      patch(a, "ghCatList", listMarkup(v));
      return true;
    }
    return e.has("gh-cat");  // selects report on change
  });
  // The change event repeats the search handling, but it patches only when the query differs from
  // what input already stored.
  app.changeListeners.push_back([](App& a, const Event& e) {
    CatView& v = catView(a);
    if (e.has("gh-cat-search")) {
      std::string q = e.value.substr(0, 200);
      if (q != v.f.q) {
        v.f.q = std::move(q);
        patch(a, "ghCatList", listMarkup(v));
      }
      return true;
    }
    if (!e.has("gh-cat")) return false;
    std::string which = e.get("gh-cat"), value = e.value;
    if (which == "rar") {
      // Each value is checked against its allowed set and cleared otherwise. A rarity outside
      // GH_RARITIES, a source other than S or X, or a level such as "10" all become "" (Any).
      v.f.rar = std::find(GH_RARITIES.begin(), GH_RARITIES.end(), value) != GH_RARITIES.end() ? value : "";
    } else if (which == "src") {
      v.f.src = value == "S" || value == "X" ? value : "";
    } else if (which == "level") {
      v.level = value.size() == 1 && value[0] >= '0' && value[0] <= '9' ? value : "";
    } else {
      // Other gh-cat keys are claimed but change nothing and draw nothing.
      return true;
    }
    patch(a, "ghCatList", listMarkup(v));
    return true;
  });
}

}  // namespace hm
