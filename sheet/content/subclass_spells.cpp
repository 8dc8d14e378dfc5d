/*
 * Holds two fixed spell tables, one keyed by subclass name and one by land type, each a
 * function-local static map built on first use. Every table pairs a number with the spell names
 * listed under it, with rows in ascending order of that number. subclassSpells and landSpells look
 * a name up exactly and return a pointer into the static map, valid for the rest of the run, or
 * nullptr for a name not in the table.
 */
#include "sheet/content/subclass_spells.hpp"

#include <map>
#include <string>

namespace hm {

namespace {

// std::less<> lets find take the string_view callers pass without building a std::string. Keys
// must match exactly, case and suffix included: "Oath of the Open Sea [5e]" is not found as "Oath
// of the Open Sea".
const std::map<std::string, SpellTable, std::less<>>& subclassTables() {
  // Tables differ in their rows. Most start at 3 and rise by 2 or 4, but Abjurer has a single row
  // at 10 and Illusionist has rows at 3 and 6, so callers cannot assume a common set of numbers.
  static const std::map<std::string, SpellTable, std::less<>> t{
      {"Life Domain",
       {{3, {"Aid", "Bless", "Cure Wounds", "Lesser Restoration"}},
        {5, {"Mass Healing Word", "Revivify"}},
        {7, {"Aura of Life", "Death Ward"}},
        {9, {"Greater Restoration", "Mass Cure Wounds"}}}},
      {"Oath of Devotion",
       {{3, {"Protection from Evil and Good", "Shield of Faith"}},
        {5, {"Aid", "Zone of Truth"}},
        {9, {"Beacon of Hope", "Dispel Magic"}},
        {13, {"Freedom of Movement", "Guardian of Faith"}},
        {17, {"Commune", "Flame Strike"}}}},
      {"Draconic Sorcery",
       {{3, {"Alter Self", "Chromatic Orb", "Command", "Dragon’s Breath"}},
        {5, {"Fear", "Fly"}},
        {7, {"Arcane Eye", "Charm Monster"}},
        {9, {"Legend Lore", "Summon Dragon"}}}},
      {"Fiend Patron",
       {{3, {"Burning Hands", "Command", "Scorching Ray", "Suggestion"}},
        {5, {"Fireball", "Stinking Cloud"}},
        {7, {"Fire Shield", "Wall of Fire"}},
        {9, {"Geas", "Insect Plague"}}}},
      {"Fey Wanderer",
       {{3, {"Charm Person"}}, {5, {"Misty Step"}}, {9, {"Summon Fey"}}, {13, {"Dimension Door"}}, {17, {"Mislead"}}}},
      {"Gloom Stalker",
       {{3, {"Disguise Self"}}, {5, {"Rope Trick"}}, {9, {"Fear"}}, {13, {"Greater Invisibility"}}, {17, {"Seeming"}}}},
      {"Oath of the Ancients",
       {{3, {"Ensnaring Strike", "Speak with Animals"}},
        {5, {"Misty Step", "Moonbeam"}},
        {9, {"Plant Growth", "Protection from Energy"}},
        {13, {"Ice Storm", "Stoneskin"}},
        {17, {"Commune with Nature", "Tree Stride"}}}},
      {"Oath of Glory",
       {{3, {"Guiding Bolt", "Heroism"}},
        {5, {"Enhance Ability", "Magic Weapon"}},
        {9, {"Haste", "Protection from Energy"}},
        {13, {"Compulsion", "Freedom of Movement"}},
        {17, {"Legend Lore"}}}},
      {"Oathbreaker",
       {{3, {"Hellish Rebuke", "Witch Bolt"}},
        {5, {"Crown of Madness", "Darkness"}},
        {9, {"Fear", "Summon Undead"}},
        {13, {"Blight", "Phantasmal Killer"}},
        {17, {"Contagion", "Steel Wind Strike"}}}},
      {"Oath of Vengeance",
       {{3, {"Bane", "Hunter’s Mark"}},
        {5, {"Hold Person", "Misty Step"}},
        {9, {"Haste", "Protection from Energy"}},
        {13, {"Banishment", "Dimension Door"}},
        {17, {"Hold Monster", "Scrying"}}}},
      {"Oath of the Open Sea [5e]",
       {{3, {"Create or Destroy Water", "Expeditious Retreat"}},
        {5, {"Augury", "Misty Step"}},
        {9, {"Call Lightning"}},
        {13, {"Control Water", "Freedom of Movement"}},
        {17, {"Commune with Nature"}}}},
      {"Abjurer", {{10, {"Counterspell", "Dispel Magic"}}}},
      {"Illusionist", {{3, {"Minor Illusion"}}, {6, {"Summon Beast", "Summon Fey"}}}},
      {"Alchemist",
       {{3, {"Healing Word", "Ray of Sickness"}},
        {5, {"Flaming Sphere", "Acid Arrow"}},
        {9, {"Gaseous Form", "Mass Healing Word"}},
        {13, {"Death Ward", "Vitriolic Sphere"}},
        {17, {"Cloudkill", "Raise Dead"}}}},
      {"Armorer",
       {{3, {"Magic Missile", "Thunderwave"}},
        {5, {"Mirror Image", "Shatter"}},
        {9, {"Hypnotic Pattern", "Lightning Bolt"}},
        {13, {"Fire Shield", "Greater Invisibility"}},
        {17, {"Passwall", "Wall of Force"}}}},
      {"Artillerist",
       {{3, {"Shield", "Thunderwave"}},
        {5, {"Scorching Ray", "Shatter"}},
        {9, {"Fireball", "Wind Wall"}},
        {13, {"Ice Storm", "Wall of Fire"}},
        {17, {"Cone of Cold", "Wall of Force"}}}},
      {"Battle Smith",
       {{3, {"Heroism", "Shield"}},
        {5, {"Shining Smite", "Warding Bond"}},
        {9, {"Aura of Vitality", "Conjure Barrage"}},
        {13, {"Aura of Purity", "Fire Shield"}},
        {17, {"Banishing Smite", "Mass Cure Wounds"}}}},
  };
  return t;
}

const std::map<std::string, SpellTable, std::less<>>& landTables() {
  // Each land lists three spells at 3 and one at each of 5, 7 and 9. Keys are capitalised as
  // shown.
  static const std::map<std::string, SpellTable, std::less<>> t{
      {"Arid", {{3, {"Blur", "Burning Hands", "Fire Bolt"}}, {5, {"Fireball"}}, {7, {"Blight"}}, {9, {"Wall of Stone"}}}},
      {"Polar", {{3, {"Fog Cloud", "Hold Person", "Ray of Frost"}}, {5, {"Sleet Storm"}}, {7, {"Ice Storm"}}, {9, {"Cone of Cold"}}}},
      {"Temperate",
       {{3, {"Misty Step", "Shocking Grasp", "Sleep"}}, {5, {"Lightning Bolt"}}, {7, {"Freedom of Movement"}}, {9, {"Tree Stride"}}}},
      {"Tropical",
       {{3, {"Acid Splash", "Ray of Sickness", "Web"}}, {5, {"Stinking Cloud"}}, {7, {"Polymorph"}}, {9, {"Insect Plague"}}}},
  };
  return t;
}

}  // namespace

// Two lookups of the same name return the same pointer, since each call searches the one static
// map.
const SpellTable* subclassSpells(std::string_view subclass) {
  auto it = subclassTables().find(subclass);
  return it == subclassTables().end() ? nullptr : &it->second;
}

// Uses the same exact lookup over the four land tables, so "arid" in lower case yields nullptr.
const SpellTable* landSpells(std::string_view land) {
  auto it = landTables().find(land);
  return it == landTables().end() ? nullptr : &it->second;
}

}  // namespace hm
