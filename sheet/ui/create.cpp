// The create-a-character dialog and the flow that replaces the record with a new character (what the
// new record holds: rules/new_record).
#include <algorithm>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/new_record.hpp"
#include "sheet/rules/training.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// value is what the species select submits; label is what it shows.
struct SpeciesOption {
  const char* value;
  const char* label;
};
const std::vector<SpeciesOption>& speciesOptions() {
  static const std::vector<SpeciesOption> v{
      {"", "Choose later in Character"},    {"Human", "Human · 2024"},       {"Warforged", "Warforged · custom traits"},
      {"Aasimar", "Aasimar · 2024"},        {"Dragonborn", "Dragonborn · 2024"}, {"Dwarf", "Dwarf · 2024"},
      {"Elf", "Elf · 2024"},                {"Gnome", "Gnome · 2024"},       {"Goliath", "Goliath · 2024"},
      {"Halfling", "Halfling · 2024"},      {"Orc", "Orc · 2024"},           {"Tiefling", "Tiefling · 2024"},
      {"Reborn", "Reborn · Ravenloft, summary"}, {"custom", "Other / custom species · name it in Character"}};
  return v;
}

void newProfileDialog(App& app) {
  // The class select preselects the record's current classKey, or "custom" when it has none.
  std::string current(str(app.store.get("classKey"), "custom"));
  std::string species = "<select data-form=\"species\">";
  for (auto& o : speciesOptions())
    species += "<option" + attr("value", o.value) + ">" + esc(std::string_view(o.label)) + "</option>";
  species += "</select>";
  std::string classes = "<select data-form=\"classKey\">";
  for (auto& o : classOptions())
    classes += "<option" + attr("value", o.key) + (current == o.key ? " selected" : "") + ">" + esc(std::string_view(o.label)) + "</option>";
  classes += "</select>";
  std::string body =
      "<p>Each character has their own JSON save. Save the current character before replacing it in this window.</p>"
      "<div class=\"form-grid\">"
      "<label class=\"field\"><span>Character name</span><input type=\"text\" data-form=\"name\" placeholder=\"Name\"></label>"
      "<label class=\"field\"><span>Player</span><input type=\"text\" data-form=\"player\" placeholder=\"Player name\"></label>"
      "<label class=\"field\"><span>Species / race</span>" + species + "</label>"
      "<label class=\"field\"><span>Starting level</span><input type=\"number\" data-form=\"level\" value=\"3\" min=\"1\" max=\"20\"></label>"
      "<label class=\"field\"><span>Class</span>" + classes + "</label></div>"
      "<p class=\"small\">The 12 core classes and the Gunslinger use 2024 progression and resources. Other classes use "
      "editable features, spells and resource trackers.</p><div class=\"dialog-actions\">" +
      btn("Create character", "profile-create", "", "primary") + btn("Load existing JSON", "load") + "</div>";
  app.openDialog("Create a character", body);
}


// A class key that isIsClassKey rejects ends the handler before anything is remembered or
// replaced, so the current character is left untouched.
void createProfile(App& app, const Event& e) {
  auto form = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  CreateChoice choice;
  choice.classKey = form("classKey");
  if (!isClassKey(choice.classKey)) return;
  choice.name = trim(form("name"));
  choice.player = trim(form("player"));
  choice.species = form("species");
  // Choosing "custom" leaves the species empty, to be named later on the Character page.
  if (choice.species == "custom") choice.species.clear();
  choice.level = startingLevel(form("level"));

  // remember is called before replace so that undo can bring back the character being replaced.
  app.store.remember();
  app.store.replace(defaults(app.platform));
  fillNewRecord(app.store.S, {choice.classKey, choice.name, choice.player, choice.species, choice.level});
  // Forgets the app's handle after the replace, so the new character is not tied to the previous
  // character's handle.
  app.forgetHandle();
  app.tab = "character";
  app.closeDialog();
  app.store.commit("New " + classLabel(choice.classKey) + " character created.");
  // Core classes get a second commit after class training, with current hit points set to the
  // snapshot's computed maximum.
  if (coreClass(choice.classKey)) {
    classTraining(app.store.S);
    app.store.S.as_object()["hp"] = app.snapshot().stat("hp");
    app.store.commit("2024 class training and progression applied. Choose your subclass, skills and origin.");
  }
  if (applyStartingSpecies(app.store.S, choice.species)) {
    auto& S = app.store.S.as_object();
    // A starting species can change the maximum, so current hit points are lowered to the new
    // maximum but never raised. The change is marked and rendered without a separate commit
    // message.
    S["hp"] = std::min(num(S["hp"]), app.snapshot().stat("hp"));
    app.store.mark();
    app.render();
  }
  // Other registered creation steps run last, each receiving the same choice.
  for (auto& step : app.createSteps) step(app, choice);
}

}  // namespace

void registerCreate(App& app) {
  app.dispatch.add({"class-profile", Slot::Resources,
                    [](const Event& e, App&) { return e.action == "new" || e.action == "profile-create"; },
                    [](App& a, const Event& e) {
                      if (e.action == "new") newProfileDialog(a);
                      else createProfile(a, e);
                    },
                    "Could not complete that action.", true});
}

}  // namespace hm
