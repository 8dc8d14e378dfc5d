// The training controls: granted training, trained weapons and the player's own weapon names.
#include "sheet/rules/training.hpp"
#include "sheet/app/app.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"

namespace hm {

namespace {

// Handles a refusal of a training control: the notice, and the page drawn again from the record
// so the control shows what is stored.
void refuseTraining(App& app, std::string_view why) {
  app.store.notify(why);
  app.render();
}

void setGrant(App& app, const Event& e) {
  // Kinds that isTrainingKind rejects are ignored without a notice.
  std::string key = e.get("v14-training-grant");
  if (!isTrainingKind(key)) return;
  app.store.remember();
  // trainingRecord yields a value that is edited here and then stored back whole under training.
  Value training = trainingRecord(app.store.S);
  training.as_object()[key] = e.checked;
  app.store.S.as_object()["training"] = std::move(training);
  app.store.commit("Permanent equipment training updated.");
}

void setWeapon(App& app, const Event& e) {
  std::string key = e.get("v14-training-weapon");
  // The work happens on a copy of the training record, so a refused change leaves the stored
  // record untouched.
  if (!datasets().WEAPONS.contains(key)) return;
  Value training = trainingRecord(app.store.S);
  auto& o = training.as_object();
  if (!o.contains("weapons") || !o["weapons"].is_array()) o["weapons"] = Array{};
  auto& list = o["weapons"].as_array();
  // Every copy of the key is removed first, so checking never duplicates it and unchecking drops
  // it. Checking then appends it once, and is refused when the list is already at the cap.
  Array next;
  for (const auto& w : list)
    if (str(&w) != key) next.push_back(w);
  if (e.checked) {
    if (next.size() >= MAX_TRAINED_WEAPONS) return refuseTraining(app, "At most 500 weapons can be trained individually.");
    next.emplace_back(key);
  }
  app.store.remember();
  list = std::move(next);
  app.store.S.as_object()["training"] = std::move(training);
  app.store.commit("Permanent weapon training updated.");
}

void setCustomWeapons(App& app, const Event& e) {
  Value training = trainingRecord(app.store.S);
  auto& o = training.as_object();
  Array next;
  // Only dataset weapons survive from the stored list; all earlier custom names are replaced by
  // the ones typed now.
  if (const Value* list = member(training, "weapons"); list && list->is_array())
    for (const auto& w : list->get_array())
      if (w.is_string() && datasets().WEAPONS.contains(w.get_string())) next.push_back(w);
  for (const std::string& name : splitAt(e.value, ",")) {
    // The limit is in bytes, so a name in a multi-byte script reaches it sooner.
    if (name.size() > MAX_WEAPON_NAME_BYTES)
      return refuseTraining(app, "A weapon name can be at most 100 characters long.");
    Value v(name);
    // Repeated names, and names equal to a kept dataset key, are added once.
    if (std::find(next.begin(), next.end(), v) == next.end()) next.push_back(std::move(v));
  }
  // Checked after the split, once the full list is known.
  if (next.size() > MAX_TRAINED_WEAPONS) return refuseTraining(app, "At most 500 weapons can be trained individually.");
  app.store.remember();
  o["weapons"] = std::move(next);
  app.store.S.as_object()["training"] = std::move(training);
  app.store.commit("Custom weapon training updated.");
}

}  // namespace

void registerTraining(App& app) {
  app.changeListeners.push_back([](App& a, const Event& e) {
    // The first matching attribute decides; events with none are declined.
    if (e.has("v14-training-grant")) setGrant(a, e);
    else if (e.has("v14-training-weapon")) setWeapon(a, e);
    else if (e.has("v14-training-custom")) setCustomWeapons(a, e);
    else return false;
    return true;
  });
}

}  // namespace hm
