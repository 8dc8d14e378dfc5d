// The Features & feats page: the origin's rules texts, and every installed rule of the character
// with whether the sheet applies it by itself.
#include "sheet/app/app.hpp"
#include "sheet/ui/origin_page.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/ui/reader.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

namespace {

std::string originCards(const Ctx& c) {
  std::vector<std::string> chosen;
  auto add = [&](const std::string& n) {
    // Skips empty names and names already listed, so a feat that shares a name with the background
    // is shown once.
    if (!n.empty() && std::find(chosen.begin(), chosen.end(), n) == chosen.end()) chosen.push_back(n);
  };
  add(c.speciesName());
  add(std::string(str(c.get("rules.background"))));
  for (auto& f : c.feats()) add(f);
  std::string out;
  const Value* origins = member(c.D.CORE2024, "origins");
  // With no origins table the result is "", and renderFeatures then shows its prompt.
  if (!origins || !origins->is_array()) return out;
  for (const auto& o : origins->get_array()) {
    std::string name = text(member(o, "name"));
    if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) continue;
    std::string cat = text(member(o, "category"));
    std::string t = text(member(o, "text"));
    // Species texts go through readableOrigin; backgrounds and feats are formatted as markdown.
    std::string body = cat == "Character Species" ? readableOrigin(name, t) : formatMarkdown(t);
    int page = static_cast<int>(num(member(o, "page")));
    std::string source;
    // A page number of 1 or more adds a button for the printed page; gunslinger-book entries use
    // the gs-page action.
    if (page >= 1)
      source = btn("Original rules", text(member(o, "book")) == "gunslinger" ? "gs-page" : "core-page",
                   "data-page=\"" + std::to_string(page) + "\"", "small ghost");
    out += "<details class=\"reference\"><summary>" + esc(name) + " <span class=\"small\">" + esc(cat) +
           "</span></summary><article class=\"reference-reader\">" + body + "</article>" + source + "</details>";
  }
  return out;
}

std::string installedSources(const Ctx& c) {
  Registry reg(c, true);
  std::string out = "<ul class=\"sources\">";
  int n = 0;
  for (auto& row : reg.rows()) {
    // Lists only rows that belong to this character and have no effect requirement.
    if (!reg.belongsToCharacter(row) || !reg.effectRequires(row).empty()) continue;
    out += "<li><strong>" + esc(row.source.name) + "</strong> <span class=\"small\">" + esc(row.source.type) + " · " +
           esc(row.automation) + "</span></li>";
    ++n;
  }
  out += "</ul>";
  // When no row was listed, a prompt replaces the empty list.
  return n ? out : "<p class=\"small\">No rules installed yet: choose a class, species, background and feats.</p>";
}

}  // namespace

std::string renderFeatures(App& app) {
  const Ctx& c = app.ctx();
  std::string out = heading("Features &amp; feats", "Features");
  // Order on the page: feats, extra registered panels, origin rules texts, then installed sources.
  out += featsPanel(app);
  for (auto& extra : app.featurePanels) out += extra(app);
  std::string cards = originCards(c);
  out += panel("Species, background and feats", cards.empty() ? "<p class=\"small\">Choose a species, a background and "
                                                                "feats in Character to read their rules here.</p>"
                                                              : cards);
  out += panel("Installed sources and automation status", installedSources(c),
               btn("Source audit", "v10-source-audit", "", "ghost"));
  return out;
}

}  // namespace hm
