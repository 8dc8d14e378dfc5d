// The Identity & build page: who the character is, the entered scores, hit points and story.
#include "sheet/app/app.hpp"
#include "sheet/classes/profiles.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

std::string renderCharacter(App& app) {
  auto& s = app.store;
  std::string out = heading("Identity &amp; build", "Character");

  std::string identity = "<div class=\"form-grid\">" + field(s, "Character name", "name") + field(s, "Player", "player") +
                         field(s, "Species", "species") + field(s, "Background", "background") +
                         field(s, "Alignment", "rules.alignment") + field(s, "Age", "rules.age") +
                         field(s, "Level", "level", "number", "min=\"1\" max=\"20\"") +
                         field(s, "Experience points", "xp", "number", "min=\"0\"") + "</div>";
  std::string cls(str(s.get("className")));
  if (cls.empty()) cls = classLabel(str(s.get("classKey"), "custom"));
  identity += "<p class=\"small\">Class: " + esc(cls) + "</p>";
  out += panel("Identity", identity);

  out += portraitPanel(app);

  static const char* names[6] = {"Strength", "Dexterity", "Constitution", "Intelligence", "Wisdom", "Charisma"};
  std::string scores = "<div class=\"form-grid abilities\">";
  for (int i = 0; i < 6; ++i)
    scores += field(s, names[i], std::string("abilities.") + ABILITIES[i], "number", "min=\"1\" max=\"30\"");
  scores += "</div>";
  out += panel("Ability scores", scores);

  std::string hp = "<div class=\"form-grid\">" + field(s, "Current HP", "hp", "number", "min=\"0\"") +
                   field(s, "Base HP", "hpBase", "number", "min=\"0\"") +
                   field(s, "Temporary HP", "temp", "number", "min=\"0\"") +
                   field(s, "Hit Dice remaining", "hd", "number", "min=\"0\"") +
                   field(s, "Hit die size", "hdSize", "number", "min=\"2\" max=\"100\"") + "</div>";
  out += panel("Hit points", hp);

  std::string story = "<div class=\"form-grid story\">" + area(s, "Appearance", "appearance") +
                      area(s, "Personality", "personality") + area(s, "Ideals", "ideals") + area(s, "Bonds", "bonds") +
                      area(s, "Flaws", "flaws") + area(s, "Backstory", "backstory") + field(s, "Campaign hook", "hook") +
                      field(s, "Origin or home town", "origin") + field(s, "Trade", "trade") + "</div>";
  out += panel("Story", story);

  if (const Value* orig = s.get("migration.original")) {
    (void)orig;
    out += panel("Save migration", "<p>Your original schema " + esc(text(s.get("migration.from"))) +
                                        " save remains available.</p>" +
                                        btn("Download original JSON", "v8-original"));
  }
  return out;
}

}  // namespace hm
