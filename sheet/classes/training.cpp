/*
 * Copies the starting class's profile row onto a new record: hit die, casting ability, one true or
 * false save flag per ability, and training. It then turns on automatic rules.
 */
#include "sheet/classes/training.hpp"

#include "sheet/classes/profiles.hpp"
#include "sheet/record/record.hpp"

namespace hm {

void classTraining(Value& record) {
  if (!record.is_object()) return;
  auto& S = record.as_object();
  const CoreClass* c = coreClass(str(member(record, "classKey")));
  // A record that is not an object, or a class key without a profile row such as "custom", leaves
  // the record unchanged.
  if (!c) return;
  S["hdSize"] = c->hd;
  S["castingAbility"] = c->cast;
  Object saves;
  for (auto a : ABILITIES) saves[a] = std::string_view(a) == c->saves[0] || std::string_view(a) == c->saves[1];
  S["saves"] = std::move(saves);
  S["shieldTrained"] = c->shield;
  S["proficiencies"] = std::string(c->weapons) + "; " + c->armour;
  S["hpAuto"] = true;
  if (!S.contains("rules") || !S["rules"].is_object()) S["rules"] = Object{};
  auto& rules = S["rules"].as_object();
  rules["automatic"] = true;
  rules["manualClass"] = false;
}

}  // namespace hm
