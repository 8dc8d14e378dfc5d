// The page shell: sections and pages, the render pipeline, navigation and the identity header.
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

// Points at the SVG symbol "#gh-<name>"; the name is inserted unescaped, so it should be an icon
// key such as those in the page table.
std::string itemIcon(std::string_view name) {
  return "<svg class=\"icon\" aria-hidden=\"true\"><use href=\"#gh-" + std::string(name) + "\"></use></svg>";
}

namespace {

// Class rows as "label level" (Fighter 3); further rows are added by the multiclass rules.
std::vector<std::string> classRows(App& app) {
  const Ctx& c = app.ctx();
  std::vector<std::string> out;
  for (auto& r : c.rows()) {
    // Only the primary custom row uses the stored className; when that is empty, the row falls
    // back to classLabel like every other row, so a custom level 3 row with no className gives
    // classLabel("custom") followed by 3.
    std::string label = r.primary && r.key == "custom" ? std::string(str(app.store.get("className"))) : classLabel(r.key);
    if (label.empty()) label = classLabel(r.key);
    out.push_back(label + " " + std::to_string(r.level));
  }
  return out;
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  // The separator goes only between items; an empty list gives an empty string.
  for (size_t i = 0; i < v.size(); ++i) out += (i ? std::string(sep) : "") + v[i];
  return out;
}

std::string navMarkup(App& app, const std::string& current, const std::vector<std::string>& list) {
  std::string curSection = app.sectionOf(current);
  std::string out =
      "<div class=\"crest\"><strong>Hollmere</strong><span>Where three roads meet, every name is written down.</span></div>"
      "<div class=\"pennants\">";
  // A section gets a pennant only if at least one of its pages is in the allowed list. The button
  // targets the current page when this is the current section, and otherwise the section's first
  // allowed page.
  for (const auto& s : app.sections) {
    std::vector<std::string> tabs;
    for (const auto& p : s.pages)
      if (std::find(list.begin(), list.end(), p) != list.end()) tabs.push_back(p);
    if (tabs.empty()) continue;
    std::string target = curSection == s.key ? current : tabs.front();
    // The icon comes from the section's first declared page even when that page is not allowed,
    // with "campaign" when that page is not registered.
    const PageDef* first = app.page(s.pages.front());
    std::string icon = first ? first->icon : "campaign";
    out += "<button type=\"button\" class=\"pennant\" data-action=\"tab\"" + attr("data-tab", target) +
           (curSection == s.key ? " aria-current=\"page\"" : "") + ">" + itemIcon(icon) + "<span>" + esc(s.label) +
           "</span></button>";
  }
  out += "</div><div class=\"player-settings\"><label class=\"field\"><span>Hall light</span>"
         "<select data-gh-pref=\"light\"><option value=\"hearth\">Hearth</option><option value=\"arcane\">Arcane"
         "</option><option value=\"none\">No backdrop</option></select></label></div>";
  return out;
}

}  // namespace

std::string identityHeader(App& app, std::string_view extra) {
  auto& s = app.store;
  std::string location(str(s.get("location")));
  std::string name(str(s.get("name")));
  std::string species(str(s.get("species"))), background(str(s.get("background")));
  // Species and background are joined with a space when both exist, so "Elf" and "Sage" give "Elf
  // Sage"; when only one is set, it stands alone.
  std::string origin = species.empty() && background.empty() ? "Species and background not set"
                       : species.empty()                      ? background
                       : background.empty()                   ? species
                                                              : species + " " + background;
  std::string guild = "<div class=\"guild-box\"><strong>No guild recorded</strong><span>Add one in Chronicle</span></div>";
  // The first guild whose active member is truthy is shown and later ones are ignored; with none
  // active, the placeholder stays.
  if (const Value* g = s.get("guilds"); g && g->is_array()) {
    for (const auto& m : g->get_array()) {
      if (!truthy(member(m, "active"))) continue;
      guild = "<div class=\"guild-box\"><strong>" + esc(text(member(m, "name"))) + "</strong><span>Rank " +
              esc(text(member(m, "rank"))) + "</span></div>";
      break;
    }
  }
  // extra is appended unescaped inside the header, after the guild box.
  return "<header class=\"identity\"><div><p class=\"kicker\">" + esc(location.empty() ? "Hollmere" : location) +
         "</p><h1 class=\"identity-name\">" + esc(name.empty() ? "Unnamed adventurer" : name) + "</h1><p class=\"identity-line\">" +
         esc(origin) + " / " + esc(join(classRows(app), " · ")) + "</p></div>" + guild + std::string(extra) + "</header>";
}

namespace {

std::string subNav(App& app, const std::string& current, const std::vector<std::string>& list) {
  std::string sec = app.sectionOf(current);
  for (const auto& s : app.sections) {
    if (s.key != sec) continue;
    std::vector<std::string> tabs;
    for (const auto& p : s.pages)
      if (std::find(list.begin(), list.end(), p) != list.end()) tabs.push_back(p);
    // Sub-navigation appears only for the current section and only when at least two of its pages
    // are allowed.
    if (tabs.size() < 2) return "";
    std::string out = "<nav class=\"subnav\" role=\"tablist\"" + attr("aria-label", s.label + " views") + ">";
    for (const auto& t : tabs) {
      const PageDef* p = app.page(t);
      out += "<button type=\"button\" role=\"tab\" data-action=\"tab\"" + attr("data-tab", t) +
             attr("aria-selected", t == current ? "true" : "false") + ">" + itemIcon(p->icon) + "<span>" + esc(p->label) +
             "</span></button>";
    }
    return out + "</nav>";
  }
  return "";
}

std::string comingPage(std::string_view title, std::string_view subtitle, std::string_view what) {
  return heading(esc(title), esc(subtitle)) + empty("Coming to this sheet", esc(what));
}

}  // namespace

void App::render() {
  // A render requested while the store is in a scope is not drawn now; the store is asked to
  // redraw instead.
  if (store.inScope()) {
    store.wantRedraw();
    return;
  }
  auto list = pageList();
  // A tab not in the allowed list falls back to play before anything reads it.
  if (std::find(list.begin(), list.end(), tab) == list.end()) tab = "play";
  store.setTitle();
  const PageDef* p = page(tab);
  // One snapshot of the numbers for the whole page: every card reads the same one.
  bool reuse = snapCurrent_ && snap_;
  // Reuse is one-shot: the flag is cleared on every render, so the next render takes a fresh
  // snapshot unless something sets snapCurrent_ again.
  snapCurrent_ = false;
  if (!reuse) {
    snap_.reset();
    snapshot();
  }
  rendering_ = true;
  std::string body;
  Value pulse;
  // rendering_ is reset on both the normal and the exception path, and the exception is rethrown
  // unchanged.
  try {
    body = p ? stableDetails(p->build(*this), tab) : std::string();
    // Read from the render's own snapshot: outside the render it would be worked out again.
    pulse = pulseSnapshot(*this);
  } catch (...) {
    rendering_ = false;
    throw;
  }
  rendering_ = false;
  // The play page is drawn without the identity header and sub-navigation.
  std::string top = tab == "play" ? std::string() : identityHeader(*this) + subNav(*this, tab, list);
  std::string section = sectionOf(tab);
  // fade is true only on a move between two different sections, never on the first render;
  // textSize is reduced to normal or large, and brand joins the class rows with " / ".
  fx.add({{"op", "render"},
          {"page", tab},
          {"section", section},
          {"fade", !lastSection.empty() && lastSection != section},
          {"textSize", str(store.get("textSize"), "normal") == "large" ? "large" : "normal"},
          {"brand", join(classRows(*this), " / ")},
          {"nav", navMarkup(*this, tab, list)},
          {"main", top + body},
          {"id", str(store.get("id"))},
          {"pulse", std::move(pulse)}});
  // Updated after the operation is queued, so the next fade compares against this render's
  // section.
  lastSection = section;
}

void registerShell(App& app) {
  // Section order is the pennant order, and each section's page order sets its default tab and its
  // sub-navigation order.
  app.sections = {{"table", "At the table", {"play"}},         {"loadout", "Loadout", {"gear", "arsenal"}},
                  {"spellbook", "Spellbook", {"magic"}},       {"chronicle", "Chronicle", {"journal"}},
                  {"character", "Character", {"character", "classplay", "features"}},
                  {"skilltree", "Skill Trees", {"skilltree"}}};
  // The inner lambda captures copies of the three strings, so the page builder keeps them after
  // coming returns.
  auto coming = [](std::string title, std::string sub, std::string what) {
    return [=](App&) { return comingPage(title, sub, what); };
  };
  // Each entry gives a key, label, icon name and builder; the keys are the ones the sections list.
  app.pages = {
      {"play", "At the table", "at-table", renderPlay},
      {"gear", "Loadout", "loadout", renderGear},
      {"arsenal", "Firearms", "firearm", coming("Firearms", "Gunslinger", "Your guns, ammunition and firearm states will be kept here.")},
      {"magic", "Spellbook", "spellbook", renderSpellbook},
      {"journal", "Chronicle", "chronicle", renderChronicle},
      {"character", "Identity & build", "character", renderCharacter},
      {"classplay", "Class & subclass", "campaign", renderClassPage},
      {"features", "Features & feats", "prepared", renderFeatures},
      {"skilltree", "Skill Trees", "campaign",
       [](App&) {
         return heading("Skill Trees", "Paths your character can grow along") +
                panel("Nothing to track yet",
                      "<p>Skill trees are a coming feature of this campaign. When your Dungeon Master sets them out, "
                      "the trees, their nodes and the points you have to spend will appear here.</p><p class=\"small\">"
                      "Nothing on this page is saved to your character yet.</p>");
       }},
  };
}

}  // namespace hm
