// The campaign's additions to the free rules: the Bladesinger and the legacy oath before the subclass
// catalogue, then the campaign's subclass modules, the Artificer class and its spell list, and the
// summaries of the feats, backgrounds and species the free rules lack. Entered once at start-up.
#include <string>
#include <utility>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"

namespace hm {

namespace {

// The closing notes of the summaries. The common one is appended straight after the text, hence
// its leading space.
constexpr const char* kBookNote =
    " Summary written for this tool from the 2024 Player’s Handbook, from memory: check the book.";
constexpr const char* kRebornNote = " Summary written for this tool from memory, not the book text: check the book.";

// Outside reference pages of modules whose rules the tool only summarises.
struct ModuleLink {
  const char* key;
  const char* url;
};
constexpr ModuleLink kModuleLinks[] = {
    {"paladin:Oath of the Open Sea [5e]", "https://www.dndbeyond.com/sources/dnd/tdcsr/character-options#OathoftheOpenSea"},
};

std::string moduleKey(const Value& m) { return text(member(m, "classKey")) + ":" + text(member(m, "subclass")); }

// One module as the subclass tables hold it: its features in data order (the data lists them by
// level), each with the module's note and reference address when it has them.
Object moduleRecord(const Datasets& d, const Value& m) {
  std::string key = moduleKey(m);
  std::string note = text(member(m, "note"));
  std::string url;
  for (const auto& l : kModuleLinks)
    if (key == l.key) url = l.url;
  Array features;
  for (const auto& f : d.CAMPAIGN.at("subclasses").as_array()) {
    if (moduleKey(f) != key) continue;
    Object feature{{"level", f.at("level")}, {"name", f.at("name")}, {"text", f.at("text")}};
    if (!note.empty()) feature["note"] = note;
    if (!url.empty()) feature["url"] = url;
    features.push_back(std::move(feature));
  }
  Object out{{"name", m.at("subclass")}, {"features", std::move(features)}, {"edition", m.at("edition")}};
  return out;
}

// Enters the modules of one kind (entered before the catalogue, or campaign ones after it); a key
// that already holds a module keeps it.
void enterModules(Datasets& d, bool campaign) {
  for (const auto& m : d.CAMPAIGN.at("modules").as_array()) {
    if (truthy(member(m, "campaign")) != campaign) continue;
    std::string key = moduleKey(m);
    if (d.SUBMODULES.contains(key)) continue;
    Object rec = moduleRecord(d, m);
    // Campaign modules are offered by name from the class's list, not as catalogue entries.
    if (campaign) rec["campaign"] = true;
    d.SUBMODULES[key] = std::move(rec);
  }
}

Value* originNamed(Array& origins, std::string_view name, std::string_view category = "") {
  for (auto& o : origins)
    if (str(member(o, "name")) == name && (category.empty() || str(member(o, "category")) == category)) return &o;
  return nullptr;
}

Object summaryOrigin(const Value& name, std::string_view category, std::string textWithNote) {
  return Object{{"name", name}, {"category", category}, {"page", 0}, {"text", std::move(textWithNote)}};
}

// Feats: a placeholder (marked or without text) receives the summary; a feat with its own text
// stays as it is; a missing one is appended.
void addFeats(Datasets& d, Array& origins) {
  size_t index = 0;
  for (const auto& f : d.CAMPAIGN.at("feats").as_array()) {
    bool firstFive = index++ < 5;
    std::string name = text(member(f, "name"));
    std::string category = text(member(f, "category"));
    std::string summary = text(member(f, "text")) + kBookNote;
    Value* o = originNamed(origins, name);
    if (!o) {
      origins.push_back(summaryOrigin(f.at("name"), firstFive ? "General Feats" : category, summary));
      continue;
    }
    if (!truthy(member(*o, "sourceNeeded")) && !text(member(*o, "text")).empty()) continue;
    auto& obj = o->as_object();
    obj["text"] = summary;
    eraseStable(obj, "sourceNeeded");
    if (!firstFive) obj["category"] = category;
  }
}

std::string joined(const Value& list, std::string_view sep, bool abilityNames) {
  std::string out;
  if (!list.is_array()) return out;
  for (const auto& v : list.as_array()) {
    std::string s = abilityNames ? std::string(abilityName(str(&v))) : text(v);
    out += (out.empty() ? "" : std::string(sep)) + s;
  }
  return out;
}

void addBackgrounds(Datasets& d, Array& origins) {
  for (const auto& b : d.CAMPAIGN.at("backgrounds").as_array()) {
    if (originNamed(origins, str(member(b, "name")), "Character Backgrounds")) continue;
    std::string t = "Ability scores: " + joined(b.at("scores"), ", ", true) +
                    ". Skill proficiencies: " + joined(b.at("skills"), " and ", false) +
                    ". Origin feat: " + text(member(b, "feat")) +
                    ". Tool proficiency and starting equipment are in the book." + kBookNote;
    origins.push_back(summaryOrigin(b.at("name"), "Character Backgrounds", std::move(t)));
  }
}

void addPeoples(Datasets& d, Array& origins) {
  for (const auto& p : d.CAMPAIGN.at("peoples").as_array()) {
    std::string name = text(member(p, "name"));
    bool reborn = name == "Reborn";
    if (reborn ? originNamed(origins, name, "Character Species") != nullptr : originNamed(origins, name) != nullptr)
      continue;
    origins.push_back(summaryOrigin(p.at("name"), text(member(p, "category")),
                                    text(member(p, "text")) + (reborn ? kRebornNote : kBookNote)));
  }
}

// Each listed spell the catalogue holds gains the Artificer among its classes; a name the
// catalogue lacks is skipped (the extra spell list brings some of them later, with their letters).
void markArtificerSpells(Datasets& d) {
  Array& spells = d.spells();
  for (const auto& n : d.CAMPAIGN.at("artificerSpells").as_array()) {
    const Value* found = spellByName(d, str(&n));
    if (!found) continue;
    Value& s = spells[static_cast<size_t>(found - spells.data())];
    Value& classes = s.as_object()["classes"];
    if (!classes.is_array()) classes = Array{};
    bool has = false;
    for (const auto& k : classes.as_array()) has = has || (k.is_string() && k.get_string() == "artificer");
    if (!has) classes.as_array().push_back("artificer");
  }
}

}  // namespace

void earlyCampaignModules(Datasets& d) { enterModules(d, false); }

void campaignAdditions(Datasets& d) {
  enterModules(d, true);
  auto& classes = d.CORE2024.as_object()["classes"].as_object();
  if (!classes.contains("artificer")) classes["artificer"] = d.CAMPAIGN.at("artificer");
  markArtificerSpells(d);
  Array& origins = d.CORE2024.as_object()["origins"].as_array();
  addFeats(d, origins);
  addBackgrounds(d, origins);
  addPeoples(d, origins);
}

}  // namespace hm
