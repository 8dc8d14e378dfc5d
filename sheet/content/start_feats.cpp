/*
 * Supplies a fixed list of origin, fighting style and general feats, and appends to CORE2024's
 * origins array every one whose name that array does not already hold. The list lives in a
 * function-local static built on first use. addStartFeats turns each missing entry into a record
 * with name, category, page and text, and adds a sourceNeeded flag to the entries marked for it.
 * Records already in the data win over the built-in ones, and a second call adds nothing, because
 * every appended name joins the set of names already present.
 */
#include "sheet/content/start_feats.hpp"

#include <set>
#include <string>

#include "sheet/content/datasets.hpp"

namespace hm {

namespace {

// One built-in feat: its name, the category heading it belongs to, a page number copied unchanged
// into the record, whether its text still needs the full source, and its text.
struct StartFeat {
  const char* name;
  const char* category;
  int page;
  bool sourceNeeded;
  const char* text;
};

// Shared text for the feats whose benefits are not written out here; every entry using it is also
// flagged sourceNeeded.
constexpr const char* kPlaceholder =
    "Source needed: add the full 2024 feature before applying its unverified benefits. Existing entered ability "
    "choices remain preserved.";

const std::vector<StartFeat>& startFeats() {
  // Written texts start with their category line, then paragraphs separated by blank lines, each
  // opening with the benefit's name. Interception, Protection and Unarmed Fighting carry written
  // text yet are still flagged sourceNeeded. Dueling is the only entry with page 1.
  static const std::vector<StartFeat> v{
      {"Lucky", "Origin Feats", 0, false,
       "Origin Feat\n\nLuck Points. You hold Luck Points equal to your Proficiency Bonus and get all of them back when "
       "you finish a Long Rest.\n\nAdvantage. When you roll a d20 for a D20 Test, you may spend 1 Luck Point to roll it "
       "with Advantage.\n\nDisadvantage. When a creature rolls a d20 to attack you, you may spend 1 Luck Point to give "
       "that roll Disadvantage."},
      {"Crafter", "Origin Feats", 0, false,
       "Origin Feat\n\nTool Proficiency. Pick three kinds of Artisan’s Tools; you are proficient with them.\n\n"
       "Discount. Nonmagical items you buy cost you 20 percent less.\n\nFast Crafting. At the end of a Long Rest you "
       "can turn out one simple piece of gear tied to one of those tools; it lasts until your next Long Rest."},
      {"Musician", "Origin Feats", 0, false,
       "Origin Feat\n\nInstrument Training. Pick three Musical Instruments; you are proficient with them.\n\n"
       "Encouraging Song. When a Short or Long Rest ends, you can play a tune that grants Heroic Inspiration to allies "
       "who heard it, up to a number equal to your Proficiency Bonus."},
      {"Healer", "Origin Feats", 0, false,
       "Origin Feat\n\nBattle Medic. With a Healer’s Kit, take the Utilize action and spend one use of the kit: a "
       "creature within 5 feet may spend one of its Hit Point Dice, and you roll it; the creature regains that many Hit "
       "Points plus your Proficiency Bonus.\n\nHealing Rerolls. When you roll a 1 on a die that restores Hit Points "
       "through this feat or a spell, roll that die again and use the new result."},
      {"Tavern Brawler", "Origin Feats", 0, false,
       "Origin Feat\n\nEnhanced Unarmed Strike. Your Unarmed Strike deals 1d4 plus your Strength modifier as "
       "Bludgeoning damage instead of the usual amount.\n\nDamage Rerolls. A 1 on a damage die of your Unarmed Strike "
       "may be rolled again; the new roll stands.\n\nImprovised Weaponry. You are proficient with improvised "
       "weapons.\n\nPush. Once per turn, when your Unarmed Strike hits, you can also push the target 5 feet away."},
      {"Tough", "Origin Feats", 0, false,
       "Origin Feat\n\nYour Hit Point maximum rises by twice your character level when you take this feat, and by 2 "
       "more for every level you gain afterwards."},
      {"Thrown Weapon Fighting", "Fighting Style Feats", 0, false,
       "Fighting Style Feat\n\nA hit with a ranged attack made with a Thrown weapon deals 2 extra damage."},
      {"Interception", "Fighting Style Feats", 0, true,
       "Fighting Style Feat\n\nWhile you hold a Shield or a Simple or Martial weapon, your Reaction can lessen the "
       "damage of a hit on another creature within 5 feet of you by 1d10 plus your Proficiency Bonus."},
      {"Protection", "Fighting Style Feats", 0, true,
       "Fighting Style Feat\n\nWhile you hold a Shield, your Reaction can give Disadvantage to an attack against another "
       "creature within 5 feet of you, and to further attacks on it until your next turn starts while you stay close."},
      {"Blind Fighting", "Fighting Style Feats", 0, false, "Fighting Style Feat\n\nYou have Blindsight out to 10 feet."},
      {"Unarmed Fighting", "Fighting Style Feats", 0, true,
       "Fighting Style Feat\n\nYour Unarmed Strike deals 1d6 plus your Strength modifier as Bludgeoning damage, or 1d8 "
       "while neither hand holds a weapon or Shield. A creature you have Grappled takes 1d4 Bludgeoning damage at the "
       "start of each of your turns."},
      {"Dueling", "Fighting Style Feats", 1, false,
       "Fighting Style Feat\n\nWith a Melee weapon in one hand and no other weapon held, you deal 2 extra damage with "
       "that weapon."},
      {"Observant", "General Feats", 0, true, kPlaceholder},
      {"Athlete", "General Feats", 0, true, kPlaceholder},
      {"Speedy", "General Feats", 0, true, kPlaceholder},
      {"Durable", "General Feats", 0, true, kPlaceholder},
      {"Keen Mind", "General Feats", 0, true, kPlaceholder},
      {"Skill Expert", "General Feats", 0, true, kPlaceholder},
      {"Weapon Master", "General Feats", 0, true, kPlaceholder},
      {"Boon of Speed", "General Feats", 0, true, kPlaceholder},
      {"Boon of Fortitude", "General Feats", 0, true, kPlaceholder},
      {"Resilient", "General Feats", 0, true, kPlaceholder},
      {"War Caster", "General Feats", 0, false,
       "General Feat (Prerequisite: Level 4+, Spellcasting or Pact Magic Feature)\n\nAbility Score Increase. Raise "
       "your Intelligence, Wisdom or Charisma by 1, to a maximum of 20.\n\nConcentration. You have Advantage on "
       "Constitution saving throws made to keep Concentration.\n\nReactive Spell. When a creature provokes an "
       "Opportunity Attack from you, you may cast a spell at it instead; the spell must take one action to cast and "
       "target only that creature.\n\nSomatic Components. You can perform Somatic components even with weapons or a "
       "Shield in both hands."},
  };
  return v;
}

}  // namespace

void addStartFeats(Datasets& d) {
  Value& origins = d.CORE2024.as_object()["origins"];
  // A non-array value under "origins" is replaced by an empty array, so the appends below have a
  // list to go into; whatever was there is discarded.
  if (!origins.is_array()) origins = Array{};
  // Names already present are gathered before any append, so records from the data take
  // precedence.
  std::set<std::string> names;
  for (const auto& o : origins.as_array()) names.insert(std::string(str(member(o, "name"))));
  for (const auto& f : startFeats()) {
    // insert fails for a name already seen, whether it came from the data or from an earlier
    // built-in row, so each name is added at most once.
    if (!names.insert(f.name).second) continue;
    Object o{{"name", f.name}, {"category", f.category}, {"page", f.page}, {"text", f.text}};
    // The key is written only when true, so its absence means the record is not flagged.
    if (f.sourceNeeded) o["sourceNeeded"] = true;
    // Appended after the existing origins, in list order.
    origins.as_array().emplace_back(std::move(o));
  }
}

}  // namespace hm
