// The readers of supplied rules text, each in the page's one dialog: a page of the 2024 rules, a
// page of the Gunslinger book, a spell, and the campaign's setting guide. None of them changes the
// record.
#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/ui/reader.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Highest page of the 2024 rules reader; requested pages are clamped to 1 through this value.
constexpr int kCorePages = 364;
// Dialog titles for the Gunslinger book, indexed by PDF page minus one; bookPage accepts only 1 to
// 28, so every index is in range.
constexpr const char* kBookTitles[28] = {"Cover",
                                         "Credits",
                                         "Contents",
                                         "Class traits & level 1",
                                         "Class progression & features",
                                         "Advanced features & maneuvers",
                                         "Big Game Hunter",
                                         "Deadeye & Grenadier",
                                         "Grenadier & Gun Tank",
                                         "Gun-Ko Master & High Roller",
                                         "High Roller, Laserist & Musketeer",
                                         "Pistolero & Secret Agent",
                                         "Secret Agent, Space Cowboy & Spellslinger",
                                         "Spellslinger",
                                         "Trick Shot",
                                         "White Hat",
                                         "Firearm eras & properties",
                                         "Weapon & mastery properties",
                                         "Renaissance, Industrial & Modern firearms",
                                         "Futuristic firearms",
                                         "Weapon descriptions & ammunition",
                                         "Feats & spells",
                                         "Spells",
                                         "Cross-compatible Captain subclasses",
                                         "Cross-compatible Gunslinger subclasses",
                                         "Cross-compatible Vagabond subclasses",
                                         "Credits & licence",
                                         "Back cover"};

// Returns the array at key, or a function-local static empty array when the member is missing or
// not an array, so callers can loop without checks and the reference stays valid.
const Array& listOf(const Value& owner, std::string_view key) {
  static const Array none;
  const Value* v = member(owner, key);
  return v && v->is_array() ? v->get_array() : none;
}

int pageOf(const Value& record) { return static_cast<int>(num(member(record, "page"))); }

// disabled adds the attribute but data-page is still written, so Previous on page 1 carries page 0
// and Next on the last page carries 365.
std::string pageButton(const char* label, const char* action, int page, bool disabled) {
  return "<button type=\"button\" class=\"small ghost\"" + attr("data-action", action) +
         attr("data-page", std::to_string(page)) + (disabled ? " disabled" : "") + ">" + label + "</button>";
}

void corePage(App& app, const Event& e) {
  // A missing, non-numeric or non-finite page becomes 0 and is then clamped to 1; other values are
  // clamped to 1–364 and rounded, so 3.6 opens page 4 and 500 opens page 364.
  auto n = textToNumber(e.get("page"));
  double v = n && std::isfinite(*n) ? *n : 0;
  int page = static_cast<int>(std::lround(std::clamp(v, 1.0, static_cast<double>(kCorePages))));
  const Value* found = nullptr;
  // The last page record with that number wins; with none, found stays null and the reader shows
  // referenceHTML's notice.
  for (const auto& p : listOf(datasets().CORE2024, "pages"))
    if (pageOf(p) == page) found = &p;
  std::string body = "<div class=\"reader-nav\">" + pageButton("Previous", "core-page", page - 1, page == 1) +
                     "<span>Page " + std::to_string(page) + " / " + std::to_string(kCorePages) + "</span>" +
                     pageButton("Next", "core-page", page + 1, page == kCorePages) + "</div>" +
                     "<article class=\"reference-reader source-reading\">" + referenceHTML(found ? *found : Value()) +
                     "</article><p class=\"small\">Reading view follows the source columns. Open the embedded original "
                     "PDF for precise table layout.</p>";
  app.openDialog("2024 rules · page " + std::to_string(page), body);
}

}  // namespace

// Page 0 lists every Gunslinger weapon; any other value keeps only the weapons on that page.
std::string gsWeaponTable(int page) {
  std::string rows;
  for (const auto& w : listOf(datasets().GUNSLINGER, "weapons")) {
    if (page != 0 && pageOf(w) != page) continue;
    rows += "<tr><td>" + escValue(*member(w, "name")) + "</td><td>" + esc(text(member(w, "dice"))) + " " +
            esc(text(member(w, "type"))) + "</td><td>" + esc(text(member(w, "range"))) + "</td><td>" +
            esc(text(member(w, "properties"))) + "</td><td>" + esc(text(member(w, "mastery"))) + "</td><td>" +
            escValue(member(w, "weight") ? *member(w, "weight") : Value()) + " lb / " +
            escValue(member(w, "cost") ? *member(w, "cost") : Value()) + " GP</td></tr>";
  }
  return "<div class=\"scroll\"><table><thead><tr><th>Weapon</th><th>Damage</th><th>Range</th><th>Properties</th>"
         "<th>Mastery</th><th>Weight / GP</th></tr></thead><tbody>" +
         rows + "</tbody></table></div>";
}

namespace {

void bookPage(App& app, const Event& e) {
  auto n = textToNumber(e.get("page"));
  // Only whole numbers from 1 to 28 open the book; anything else returns without a dialog, unlike
  // corePage, which clamps.
  if (!n || *n != std::floor(*n) || *n < 1 || *n > 28) return;
  int page = static_cast<int>(*n);
  const Datasets& d = datasets();
  std::string nav = "<div class=\"reader-nav\">";
  // At the first and last page the button is left out rather than disabled.
  if (page > 1) nav += pageButton("Previous", "gs-page", page - 1, false);
  nav += "<span>PDF page " + std::to_string(page) + "/28" +
         (page >= 4 ? " · printed page " + std::to_string(page - 3) : std::string()) + "</span>";
  if (page < 28) nav += pageButton("Next", "gs-page", page + 1, false);
  nav += "</div>";

  std::string cards;
  // Cards gather every feature, subclass, maneuver and feat whose page matches.
  for (const char* list : {"features", "subclasses", "maneuvers", "feats"})
    for (const auto& f : listOf(d.GUNSLINGER, list))
      if (pageOf(f) == page)
        cards += "<h3>Level " + escValue(member(f, "level") ? *member(f, "level") : Value()) + " · " +
                 esc(text(member(f, "name"))) + "</h3><p>" + esc(text(member(f, "text"))) + "</p>";
  std::string body = nav;
  if (!cards.empty()) body += "<details open><summary>Table notes</summary>" + cards + "</details>";
  // Pages 19 and 20 add their weapon tables and page 18 the mastery texts; spells on the page
  // follow with their readings.
  if (page == 19 || page == 20) body += gsWeaponTable(page);
  if (page == 18)
    for (const auto& kv : d.MASTERY_TEXT) body += "<h3>" + esc(kv.key()) + "</h3><p>" + esc(text(&kv.value())) + "</p>";
  for (const auto& s : listOf(d.GUNSLINGER, "spells"))
    if (pageOf(s) == page) body += "<h3>" + esc(text(member(s, "name"))) + "</h3>" + referenceHTML(s);

  // The printed page: its scan when one is installed, else what the page holds.
  const Value* printed = nullptr;
  // The last page record with this number supplies the scan; without an image, the record's text
  // is shown escaped, or an empty paragraph when there is no record.
  for (const auto& p : listOf(d.GUNSLINGER, "pages"))
    if (pageOf(p) == page) printed = &p;
  std::string image = printed ? text(member(*printed, "image")) : "";
  std::string inside = image.empty() ? "<p>" + esc(printed ? text(member(*printed, "text")) : "") + "</p>"
                                     : "<img class=\"reference-scan\" loading=\"lazy\" decoding=\"async\"" +
                                           attr("src", image) + attr("alt", "Complete Gunslinger PDF page " + std::to_string(page)) + ">";
  // The printed page starts unfolded only when no cards were built and the page is not one of 18,
  // 19, 20, 22 or 23.
  bool open = cards.empty() && page != 18 && page != 19 && page != 20 && page != 22 && page != 23;
  body += std::string("<details") + (open ? " open" : "") + "><summary>Original printed page · all rules, tables & artwork</summary>" +
          inside + "</details>";
  app.openDialog("Complete Gunslinger · " + std::string(kBookTitles[page - 1]), body);
}

// True when a Gunslinger spell has the same id; this decides which book's page button the spell
// reader offers.
bool bookSpell(const Value& spell) {
  std::string id = text(member(spell, "id"));
  for (const auto& s : listOf(datasets().GUNSLINGER, "spells"))
    if (text(member(s, "id")) == id) return true;
  return false;
}

void spellReader(App& app, const Event& e) {
  // An unknown id opens nothing.
  const Value* s = spellById(datasets(), e.get("id"));
  if (!s) return;
  int page = pageOf(*s);
  std::string facts = "<p class=\"small\">" + esc(text(member(*s, "time"))) + " · " + esc(text(member(*s, "range"))) +
                      " · " + esc(text(member(*s, "components"))) + " · " + esc(text(member(*s, "duration"))) + "</p>";
  std::string name = text(member(*s, "name"));
  // Gunslinger spells get a plain title and a gs-page button; 2024 spells get an article wrapper,
  // a "· 2024" title suffix, and a core-page button only when their page is 1 or more.
  if (bookSpell(*s)) {
    app.openDialog(name, facts + referenceHTML(*s) + "<p>" + pageButton("Original rules", "gs-page", page, false) + "</p>");
    return;
  }
  std::string body = "<article class=\"reference-reader\">" + facts + referenceHTML(*s) + "</article>";
  if (page >= 1) body += "<p>" + pageButton("Original rules", "core-page", page, false) + "</p>";
  app.openDialog(name + " · 2024", body);
}

void settingGuide(App& app) {
  // The setting guide goes through formatMarkdown like any rules text.
  app.openDialog("Player Setting Guide",
                 "<article class=\"reference-reader\">" + formatMarkdown(datasets().HOLLMERE_GUIDE) + "</article>");
}

}  // namespace

void registerReaders(App& app) {
  app.dispatch.add({"readers", Slot::ClassActions,
                    [](const Event& e, App&) {
                      return e.action == "core-page" || e.action == "gs-page" || e.action == "core-spell-read" ||
                             e.action == "setting";
                    },
                    [](App& a, const Event& e) {
                      // The matcher admits only these four actions, so the final branch handles
                      // "setting".
                      if (e.action == "core-page") corePage(a, e);
                      else if (e.action == "gs-page") bookPage(a, e);
                      else if (e.action == "core-spell-read") spellReader(a, e);
                      else settingGuide(a);
                    },
                    "Could not complete that action."});
}

}  // namespace hm
