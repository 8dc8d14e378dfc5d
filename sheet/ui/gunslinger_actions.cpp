// The handlers of the Gunslinger's actions and typed gun fields. The rules decide what each changes
// (rules/features/gunslinger_actions): every check first, then one undo snapshot before the first
// write; here the change is committed with its one log line.
#include <algorithm>
#include <memory>

#include "sheet/app/app.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/rules/features/gunslinger_actions.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// The whole character as it stands outside the class view the event runs in.
struct Where {
  Value whole;
  std::unique_ptr<Ctx> c;
};

Where where(App& app) {
  Where w;
  w.whole = app.store.inScope() && app.classView.outsideRecord ? app.classView.outsideRecord(app) : app.store.S;
  w.c = std::make_unique<Ctx>(w.whole, datasets());
  return w;
}

GsChange change(App& app) {
  return {app.store.S, [&app] { app.store.remember(); }};
}

// Commits what a rules action changed, with its log line and notice.
void finish(App& app, const GsOutcome& o) {
  if (!o.changed) return;
  if (!o.note.empty()) app.store.log(o.note);
  app.store.commit(o.log);
  if (o.notify) app.store.notify(o.log);
}

void licenseDialog(App& app, const Ctx& c) {
  std::string pb = std::to_string(c.pb());
  app.openDialog("License to Kill",
                 "<p>Spend one or two Risk Dice. Maximum-face rolls explode; total dice added is capped at PB (" + pb +
                     ").</p><div class=\"dialog-actions\">" + btn("Spend 1 Risk Die", "gs-license", "data-count=\"1\"", "primary") +
                     btn("Spend 2 Risk Die", "gs-license", "data-count=\"2\"") + "</div>");
}

bool oneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

void runAction(App& app, const Event& e) {
  if (e.action == "gs-add-gun") {
    std::string key = e.get("key");
    finish(app, addGun(change(app), key, [&app] { return uid(app.platform); }));
    return;
  }
  Where w = where(app);
  const Ctx& c = *w.c;
  std::string id = e.get("id");
  if (e.action == "gs-reload") finish(app, reloadGun(c, change(app), id));
  else if (e.action == "gs-maneuver") finish(app, useManeuver(c, change(app), id));
  else if (e.action == "gs-special") {
    GsOutcome o = useSpecial(c, change(app), id);
    if (o.askLicense) licenseDialog(app, c);
    finish(app, o);
  } else if (e.action == "gs-license") {
    GsOutcome o = spendLicense(c, change(app), e.get("count"));
    if (o.changed) app.closeDialog();
    finish(app, o);
  } else if (e.action == "gs-recharge") finish(app, rechargeWithRisk(c, change(app), id));
  else finish(app, changeGunState(c, change(app), e.action, id));
}

// Typed ammunition counts: whole numbers within what the gun and the file hold.
bool gunField(App& app, const Event& e) {
  if (!e.has("gun-field")) return false;
  std::string which = e.get("gun-field");
  if (which != "loaded" && which != "reserve") return true;
  Where w = where(app);
  auto gun = gsRow(*w.c) ? gunById(*w.c, e.get("id")) : std::nullopt;
  if (!gun) return true;
  auto n = ammoCount(*w.c, *gun, which, e.value);
  if (!n) {
    app.store.notify("Enter a valid ammunition count.");
    app.render();
    return true;
  }
  app.store.remember();
  setGunState(app.store.S, e.get("id"), which, *n);
  app.store.commit();
  return true;
}

bool gunCheck(App& app, const Event& e) {
  if (!e.has("gun-check")) return false;
  std::string which = e.get("gun-check");
  if (which != "autoReload" && which != "malfunction") return true;
  Where w = where(app);
  auto gun = gsRow(*w.c) ? gunById(*w.c, e.get("id")) : std::nullopt;
  if (!gun) return true;
  app.store.remember();
  setGunState(app.store.S, e.get("id"), which, e.checked);
  app.store.commit("Weapon state updated.");
  return true;
}

// A list of the Gunslinger state ticked on or off; a full list is refused with NOTICE.
bool tickList(App& app, const std::optional<std::vector<std::string>>& after, bool limited, const char* key,
              const char* notice) {
  if (limited) {
    app.store.notify(notice);
    app.render();
    return true;
  }
  if (!after) return true;
  app.store.remember();
  setGunsList(app.store.S, key, *after);
  app.store.commit();
  return true;
}

// Subclass skills: a High Roller picks 1, a Secret Agent 2, from their own lists.
bool gsSkill(App& app, const Event& e) {
  if (!e.has("gs-skill")) return false;
  Where w = where(app);
  bool limited = false;
  auto after = gsSkillsAfter(*w.c, e.value, e.checked, limited);
  return tickList(app, after, limited, "skills", "Subclass skill limit reached.");
}

// Gun-Mage Adept: up to the proficiency bonus in Gunslinger spells of level 1 or more.
bool gunMage(App& app, const Event& e) {
  if (!e.has("gunmage")) return false;
  Where w = where(app);
  bool limited = false;
  auto after = gunMageSpellsAfter(*w.c, e.value, e.checked, limited);
  return tickList(app, after, limited, "gunMageSpells", "Preparation limit reached.");
}

}  // namespace

void registerGunslingerActions(App& app) {
  static bool steps = [] {
    addTurnStartStep(gsTurnStart);
    addEncounterResetStep(gsEncounterReset);
    return true;
  }();
  (void)steps;
  app.dispatch.add({"gunslinger", Slot::Additions,
                    [](const Event& e, App&) {
                      return oneOf(e.action, {"gs-reload", "gs-mount", "gs-overheat", "gs-charge", "gs-repair", "gs-add-gun",
                                                "gs-maneuver", "gs-special", "gs-license", "gs-recharge"});
                    },
                    [](App& a, const Event& e) { runAction(a, e); },
                    "Unable to complete action.", true});
  app.dispatch.add({"gunslinger-ammo", Slot::Multiclass, [](const Event& e, App&) { return e.action == "v7-ammo"; },
                    [](App& a, const Event& e) {
                      Where w = where(a);
                      finish(a, fireGun(*w.c, change(a), e.get("id"), e.get("auto") == "true"));
                    },
                    "Unable to complete action.", true});
  auto caught = [](bool (*fn)(App&, const Event&)) {
    return [fn](App& a, const Event& e) {
      try {
        return fn(a, e);
      } catch (const Refusal& r) {
        a.store.notify(r.message.empty() ? "Unable to complete action." : r.message);
        return true;
      }
    };
  };
  app.changeListeners.push_back(caught(gunField));
  app.changeListeners.push_back(caught(gunCheck));
  app.changeListeners.push_back(caught(gsSkill));
  app.changeListeners.push_back(caught(gunMage));
  // Typing a count is stored when the box is left; the typed value alone changes nothing.
  app.inputListeners.push_back([](App&, const Event& e) {
    return e.has("gun-field") || e.has("gun-check") || e.has("gs-skill") || e.has("gunmage");
  });
  // Values the import would refuse are never stored from the Gunslinger choices.
  app.fieldRules.push_back({[](std::string_view p) { return p == "rules.guns.agentAbility" || p == "rules.guns.era"; },
                            [](App& a, std::string_view p, Value v, bool& writeBack) -> Value {
                              if (gunsChoiceAllowed(p, text(v))) return v;
                              writeBack = true;
                              return a.store.get(p) ? *a.store.get(p) : Value(p == "rules.guns.era" ? "Industrial" : "int");
                            }});
}

}  // namespace hm
