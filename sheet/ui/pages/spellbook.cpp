// The Spellbook page: every spell the character can cast, filtered and grouped by level, the slot
// crystals, and the selected spell. Only the selected spell is drawn in full: drawing all of them
// (so the page could switch between them by itself) made every redraw of a 60-spell book carry
// 85 kB of markup and cost four times as much as a redraw of this lean page plus the choice.
#include <algorithm>
#include <cmath>
#include <regex>

#include "sheet/app/app.hpp"
#include "sheet/ui/casting.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/reader.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

namespace {

bool ready(const SpellEntry& e) { return e.granted || e.prepared || e.level == 0; }

// A spell counts as ready when it is granted, prepared or a cantrip (level 0); cantrips never need
// preparing.
bool passes(const SpellEntry& e, const std::string& filter) {
  const Value& s = e.spell();
  // Any filter other than the four named here falls through to ready(), so "ready" and
  // unrecognised values both show only castable spells.
  if (filter == "unprepared") return !ready(e);
  if (filter == "ritual") return truthy(member(s, "ritual"));
  if (filter == "concentration") return truthy(member(s, "concentration"));
  if (filter == "all") return true;
  return ready(e);
}

// The order of checks sets precedence: a granted cantrip reads "Always ready", and a prepared
// cantrip reads "Known".
std::string stateText(const SpellEntry& e) {
  if (e.granted) return "Always ready";
  if (e.level == 0) return "Known";
  if (e.prepared) return "Prepared";
  return "In the spellbook, not prepared";
}

// A labelled line of the spell text ("Range: 60 feet"), else the record's field.
std::string textLine(const Value& s, std::string_view label, std::string_view field) {
  // Scans the spell text one line at a time and takes the first line that begins exactly with
  // "Label:", case-sensitive and at column 0. For example, label "Range" on "Range:  60 feet"
  // gives "60 feet" once the spaces are stripped. If no line matches, the record's own field is
  // returned.
  std::string t = text(member(s, "text"));
  std::string want = std::string(label) + ":";
  size_t at = 0;
  while (at < t.size()) {
    size_t nl = t.find('\n', at);
    // The view points into t, which outlives the loop; the match is copied out before returning.
    std::string_view line(t.data() + at, (nl == std::string::npos ? t.size() : nl) - at);
    if (line.starts_with(want)) {
      line.remove_prefix(want.size());
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return std::string(line);
    }
    // The last line has no newline after it, so the scan stops here.
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return text(member(s, field));
}

// Builds the Properties fact from the components text plus the concentration and ritual flags,
// joined with " · ".
std::string properties(const Value& s) {
  std::vector<std::string> out;
  std::string comp = textLine(s, "Components", "components");
  std::string up;
  for (char ch : comp) up += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // A letter counts only when it stands alone, with no letter on either side. So "V, S, M" matches
  // all three, but the S in a word such as "Somatic" does not.
  auto has = [&](char letter) {
    for (size_t i = 0; i < up.size(); ++i)
      if (up[i] == letter && (i == 0 || !std::isalpha(static_cast<unsigned char>(up[i - 1]))) &&
          (i + 1 == up.size() || !std::isalpha(static_cast<unsigned char>(up[i + 1]))))
        return true;
    return false;
  };
  if (has('V')) out.push_back("Verbal");
  if (has('S')) out.push_back("Somatic");
  if (has('M')) {
    // The material description runs from the first '(' to the last ')' of the unconverted text, so
    // its case is kept. For example, "V, M (a feather)" gives "Verbal · Material (a feather)".
    size_t open = comp.find('('), close = comp.rfind(')');
    out.push_back(open != std::string::npos && close != std::string::npos && close > open
                      ? "Material (" + comp.substr(open + 1, close - open - 1) + ")"
                      : "Material");
  }
  if (truthy(member(s, "concentration"))) out.push_back("Concentration");
  if (truthy(member(s, "ritual"))) out.push_back("Ritual");
  if (out.empty()) return "None recorded.";
  std::string j;
  for (auto& p : out) j += (j.empty() ? "" : " · ") + p;
  return j;
}

// Lists each damage type whose phrase "<type> damage" appears in the lowercased text, in the
// table's alphabetical order and at most once each. For example, "takes 3d6 fire damage and 2d6
// cold damage" gives "Cold · Fire".
std::string damageTypes(const Value& s) {
  static const char* kTypes[] = {"acid", "bludgeoning", "cold", "fire", "force", "lightning", "necrotic",
                                 "piercing", "poison", "psychic", "radiant", "slashing", "thunder"};
  std::string t = lower(text(member(s, "text")));
  std::string out;
  for (auto type : kTypes) {
    std::string want = std::string(type) + " damage";
    size_t at = t.find(want);
    while (at != std::string::npos && at > 0 && std::isalpha(static_cast<unsigned char>(t[at - 1]))) at = t.find(want, at + 1);
    if (at == std::string::npos) continue;
    std::string name = type;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    out += (out.empty() ? "" : " · ") + name;
  }
  return out;
}

// The text paragraphs without the lines already shown as facts.
std::string bodyParagraphs(const Value& s) {
  // Drops the paragraphs that begin with the four labels because detail() already shows them in
  // its facts list. The check is per paragraph, while textLine() works per line.
  std::vector<std::string> keep;
  for (auto& p : splitParagraphs(text(member(s, "text")))) {
    if (p.starts_with("Casting Time:") || p.starts_with("Range:") || p.starts_with("Components:") || p.starts_with("Duration:"))
      continue;
    keep.push_back(p);
  }
  return paragraphsHtml(keep);
}

}  // namespace

std::string slotCrystals(const Value& R, const std::string& key, int max, const std::string& label) {
  // The used count is clamped to max so the number left is never negative: with max 4 and 6 used
  // it reads "0 of 4 available".
  int leftN = static_cast<int>(max - std::min<double>(usedCount(R, key), max));
  return "<div class=\"crystal-row\"><span class=\"small\">" + esc(label) + " · " + std::to_string(leftN) + " of " +
         std::to_string(max) + " available</span>" + poolPips(R, key, max, label, true) + "</div>";
}

namespace {

// Draws the full article for one spell: a kicker such as "Level 3 Evocation" or "Evocation
// cantrip", the facts list, the body, and action buttons. Custom spells return early with their
// own buttons, which carry the custom index instead of id and source.
std::string detail(App& app, const SpellEntry& e) {
  const Value& s = e.spell();
  std::string out = "<article class=\"spell-detail\">";
  out += "<p class=\"kicker\">" + esc(e.level == 0 ? text(member(s, "school")) + " cantrip" :
                                       "Level " + std::to_string(e.level) + " " + text(member(s, "school"))) + "</p>";
  // If abilityName gives an empty name, the raw ability string is shown instead.
  out += "<h3>" + esc(e.name) + "</h3><p class=\"small\">" + esc(e.source) + " · casts with " +
         esc(std::string(abilityName(e.ability)).empty() ? e.ability : std::string(abilityName(e.ability))) + " · " +
         esc(stateText(e)) + "</p>";
  if (!e.problem.empty()) out += "<p class=\"warning small\">" + esc(e.problem) + "</p>";
  out += "<dl class=\"spell-facts\"><dt>Casting time</dt><dd>" + esc(textLine(s, "Casting Time", "time")) + "</dd><dt>Range</dt><dd>" +
         esc(textLine(s, "Range", "range")) + "</dd><dt>Duration</dt><dd>" + esc(textLine(s, "Duration", "duration")) +
         "</dd><dt>Properties</dt><dd>" + esc(properties(s)) + "</dd>";
  std::string dmg = damageTypes(s);
  if (!dmg.empty()) out += "<dt>Damage</dt><dd>" + esc(dmg) + "</dd>";
  out += "</dl>" + bodyParagraphs(s);
  std::string buttons;
  if (e.custom) {
    // Drops the first character that attr produces, the separating space seen where attr is
    // appended inside a tag such as the search input.
    std::string i = attr("data-i", std::to_string(e.customIndex)).substr(1);
    // The spell's own use count is floored and clamped to 0–100; for example, 2.7 gives 2. At 0 no
    // crystal row is drawn.
    int max = static_cast<int>(clampNumber(std::floor(num(member(s, "max"))), 0, 100));
    if (max > 0) {
      out += slotCrystals(app.store.S, "customspell:" + text(member(s, "id")), max, "Its own uses");
    }
    buttons += btn("Cast", "gh-custom-cast", i, "primary");
    if (e.level > 0) buttons += btn(e.prepared ? "Unprepare" : "Prepare", "gh-spell-prepare", i, "ghost");
    buttons += btn("Edit spell", "edit-spell", i, "ghost");
    return out + "<div class=\"card-actions\">" + buttons + "</div></article>";
  }
  // Only the first attribute loses its leading character; the second keeps its space as a
  // separator.
  std::string ids = (attr("data-id", e.id) + attr("data-source", e.source)).substr(1);
  // Cast appears only when the entry has data. The prepare toggle is hidden for granted spells and
  // cantrips, and the Rules page button appears only when there is data and no summary.
  if (e.data) buttons += btn("Cast", "core-cast", ids, "primary");
  if (!e.granted && e.level > 0) buttons += btn(e.prepared ? "Unprepare" : "Prepare", "core-prepare", attr("data-id", e.id).substr(1), "ghost");
  if (e.data && !truthy(member(s, "summary"))) buttons += btn("Rules page", "core-spell-read", attr("data-id", e.id).substr(1), "ghost");
  // data-mc names the owning class, or "primary" when the entry has no owner.
  return out + "<div class=\"card-actions\"" + attr("data-mc", e.owner.empty() ? "primary" : e.owner) + ">" + buttons +
         "</div></article>";
}


}  // namespace

// Routes four actions to the Spellbook page state. These are row selection, the filter buttons,
// folding a level, and gh-ready-read. gh-ready-read selects a spell from elsewhere and switches to
// the magic tab.
void registerSpellbook(App& app) {
  app.dispatch.add({"spellbook", Slot::Pages,
                    [](const Event& e, App&) {
                      return e.action == "gh-spell" || e.action == "gh-spell-filter" || e.action == "gh-spell-level" ||
                             e.action == "gh-ready-read";
                    },
                    [](App& a, const Event& e) {
                      SpellView& v = spellView(a);
                      if (e.action == "gh-spell") {
                        v.selected = e.get("key");
                        a.render();
                      } else if (e.action == "gh-spell-filter") {
                        std::string k = e.get("key");
                        // An unknown filter key is ignored without a redraw.
                        if (k != "ready" && k != "unprepared" && k != "ritual" && k != "concentration" && k != "all") return;
                        v.filter = k;
                        a.render();
                      } else if (e.action == "gh-spell-level") {
                        auto n = textToNumber(e.get("level"));
                        // The level must be a whole number from 0 to 9; "3.5" or "10" is dropped.
                        if (!n || *n < 0 || *n > 9 || std::floor(*n) != *n) return;
                        int l = static_cast<int>(*n);
                        // erase returns 0 when the level was not folded, so this toggles it:
                        // folded levels unfold and open ones fold.
                        if (!v.collapsed.erase(l)) v.collapsed.insert(l);
                        a.render();
                      } else {
                        // When no key is given, the selection key is built from id and source
                        // joined by "|". The filter is reset to ready.
                        v.selected = e.get("key").empty() ? e.get("id") + "|" + e.get("source") : e.get("key");
                        v.filter = "ready";
                        a.tab = "magic";
                        a.render();
                      }
                    },
                    "Could not complete that action."});
  // Typing only stores the query, capped at 200 characters, without a redraw. The change listener
  // below stores it and redraws. Returning true claims the event.
  app.inputListeners.push_back([](App& a, const Event& e) {
    if (!e.has("gh-spell-search")) return false;
    spellView(a).search = e.value.substr(0, 200);
    return true;
  });
  app.changeListeners.push_back([](App& a, const Event& e) {
    if (!e.has("gh-spell-search")) return false;
    spellView(a).search = e.value.substr(0, 200);
    a.render();
    return true;
  });
}

std::string renderSpellbook(App& app) {
  const Value& R = app.store.S;
  const Ctx& c = app.ctx();
  SpellView& v = spellView(app);
  // Core known spells come first and custom entries after; the stable sort below keeps that order
  // between equal names.
  std::vector<SpellEntry> all = knownCoreSpells(c);
  for (auto& e : customSpellEntries(c)) all.push_back(std::move(e));
  std::vector<SpellSlot> slots = coreSlots(c);
  auto pact = pactSlots(c);
  // The empty state appears only when there are no spells, no slots and no pact slots.
  if (all.empty() && slots.empty() && !pact)
    return heading("Spellbook", "Spells") +
           empty("No spells yet", "Choose class spells on the Class page, or add a spell of your own.") +
           "<p>" + btn("+ Custom spell", "add-spell", "", "primary") + "</p>";

  // The search is case-insensitive and matches either the name or the school.
  std::string q = lower(v.search);
  std::vector<const SpellEntry*> shown;
  for (auto& e : all) {
    if (!passes(e, v.filter)) continue;
    if (!q.empty() && lower(e.name).find(q) == std::string::npos && lower(text(member(e.spell(), "school"))).find(q) == std::string::npos)
      continue;
    shown.push_back(&e);
  }
  // Sorts by level, then by lowercased name. The grouping loop below relies on equal levels being
  // adjacent.
  std::stable_sort(shown.begin(), shown.end(), [](const SpellEntry* a, const SpellEntry* b) {
    if (a->level != b->level) return a->level < b->level;
    return lower(a->name) < lower(b->name);
  });

  // Left: counts, filters and the list.
  std::string left = "<div class=\"spellbook-head\"><h2>Spellbook <span class=\"small\">" + std::to_string(shown.size()) +
                     " shown</span></h2>" + btn("+ Custom spell", "add-spell", "", "ghost") + "</div><div class=\"tags\">";
  for (auto& r : c.rows()) {
    // Classes with neither a prepared limit nor a cantrip limit get no tag. A tag is marked over
    // when either count exceeds its limit; for example, "6 of 5 prepared" is over.
    int pl = preparedLimit(c, r), cl = cantripLimit(c, r);
    if (pl <= 0 && cl <= 0) continue;
    PreparedCount n = preparedCount(c, r);
    bool over = n.prepared > pl || n.cantrips > cl;
    std::string label = classLabel(r.key) + ": " + std::to_string(n.prepared) + " of " + std::to_string(pl) + " prepared";
    if (cl > 0) label += " · " + std::to_string(n.cantrips) + " of " + std::to_string(cl) + " cantrips";
    left += "<span class=\"tag" + std::string(over ? " over" : "") + "\">" + esc(label) + "</span>";
  }
  left += "</div><label class=\"field\"><span>Search your spells</span><input type=\"search\" data-gh-spell-search=\"\"" +
          attr("value", v.search) + "></label><div class=\"filters\" role=\"group\" aria-label=\"Show\">";
  for (auto [key, label] : {std::pair{"ready", "Ready"}, std::pair{"unprepared", "Not prepared"}, std::pair{"ritual", "Rituals"},
                            std::pair{"concentration", "Concentration"}, std::pair{"all", "All"}})
    left += "<button type=\"button\" class=\"ghost small\" data-action=\"gh-spell-filter\"" + attr("data-key", key) +
            attr("aria-pressed", v.filter == key ? "true" : "false") + ">" + label + "</button>";
  left += "</div>";

  // The selected entry: the core's choice when it is shown, else the first shown.
  size_t pick = 0;
  // The last shown entry whose key matches wins. If the stored selection is filtered out, the pick
  // stays at 0, the first shown spell.
  for (size_t i = 0; i < shown.size(); ++i)
    if (spellKey(*shown[i]) == v.selected) pick = i;

  std::string list, details;
  // Walks one run of equal levels at a time; end - i is the count shown in the heading.
  for (size_t i = 0; i < shown.size();) {
    int level = shown[i]->level;
    size_t end = i;
    while (end < shown.size() && shown[end]->level == level) ++end;
    // A folded level keeps its heading and count but hides its rows. The picked spell's details
    // still show even when its level is folded.
    bool folded = v.collapsed.count(level) > 0;
    std::string title = level == 0 ? "Cantrips" : "Level " + std::to_string(level);
    list += "<section class=\"spell-level\"><button type=\"button\" class=\"level-head\" data-action=\"gh-spell-level\"" +
            attr("data-level", std::to_string(level)) + attr("aria-expanded", folded ? "false" : "true") + ">" + title +
            " <span class=\"small\">" + std::to_string(end - i) + "</span></button>";
    if (!folded) {
      list += "<ul class=\"spell-rows\">";
      for (size_t k = i; k < end; ++k) {
        const SpellEntry& e = *shown[k];
        const Value& s = e.spell();
        std::string school = lower(text(member(s, "school")));
        list += "<li><button type=\"button\" class=\"spell-row\" data-action=\"gh-spell\"" + attr("data-key", spellKey(e)) +
                attr("aria-pressed", k == pick ? "true" : "false") + "><span class=\"school-mark\"" + attr("data-school", school) +
                "></span><strong>" + esc(e.name) + "</strong>" +
                (truthy(member(s, "ritual")) ? "<span class=\"mark\">R</span>" : "") +
                (truthy(member(s, "concentration")) ? "<span class=\"mark\">C</span>" : "") + "<span class=\"small\">" +
                esc(e.source) + (ready(e) ? "" : " · not prepared") + "</span>" +
                (e.problem.empty() ? "" : "<span class=\"warning small\">" + esc(e.problem) + "</span>") + "</button></li>";
      }
      list += "</ul>";
    }
    list += "</section>";

    i = end;
  }
  // With nothing shown, details stay empty, so the side panel asks the user to choose a spell.
  if (shown.empty()) list = "<p class=\"small\">No spells match this filter.</p>";
  if (!shown.empty()) details = detail(app, *shown[pick]);

  // Right: slots, concentration and the chosen spell.
  std::string right;
  // There is one crystal row per slot level, followed by pact slots when present.
  for (auto& s : slots) right += slotCrystals(R, s.key, s.max, "Level " + std::to_string(s.level));
  if (pact) right += slotCrystals(R, pact->key, pact->max, "Pact magic, level " + std::to_string(pact->level));
  // The concentration text comes straight from the record; an empty value reads as not
  // concentrating.
  std::string conc(str(member(R, "concentration")));
  right += "<p class=\"concentration small\">" + (conc.empty() ? std::string("Not concentrating.") : "Concentrating on " + esc(conc) + ".") + "</p>";
  right += details.empty() ? "<p class=\"small\">Choose a spell to see it here.</p>" : details;

  return "<div class=\"spellbook\"><div class=\"spellbook-list\">" + left + list + "</div><div class=\"spellbook-side\">" + right +
         "</div></div>";
}

}  // namespace hm
