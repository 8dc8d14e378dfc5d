// The class effects a class action switches on (rules.active.<key> of its row), as each feature
// file declares them: their names in the lists of what is on (activeEffectNames), and whether the
// end of an encounter (resetEncounterState) or a rest (applyRestState) switches them off.
#pragma once
#include <string>
#include <vector>

namespace hm {

struct ClassEffect {
  std::string key, name;
  bool endsWithEncounter = false, endsWithRest = false;
};
// One entry per key; registering again replaces it.
void addClassEffect(ClassEffect effect);
const std::vector<ClassEffect>& classEffects();

}  // namespace hm
