// Species powers: using one spends its pool, marks the turn and applies what it does; Rock Gnome
// clockwork devices; ending species transformations.
#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

void markTurn(App& app, std::string_view timing) {
  auto& turn = objectAt(app.store.S.as_object()["rules"], "turn");
  if (timing == "Bonus action") turn["bonus"] = true;
  else if (timing == "Reaction") turn["reaction"] = true;
}

std::string signedMod(double m) { return m < 0 ? " − " + formatNumber(-m) : " + " + formatNumber(m); }

void useOrigin(App& app, const Event& e) {
  std::string id = e.get("id");
  Ctx c(app.store.S, datasets());
  std::vector<Pool> pools = speciesPools(c);
  auto it = std::find_if(pools.begin(), pools.end(), [&](const Pool& p) { return p.id == id; });
  if (it == pools.end() || !it->power) return;
  Pool p = *it;
  auto& S = app.store.S.as_object();
  if (id == "endurance" && num(S["hp"]) != 0)
    throw Refusal("Use Relentless Endurance only when reduced to 0 HP, without being killed outright.");
  if (std::min<double>(usedCount(app.store.S, p.key), p.max) + 1 > p.max) throw Refusal("Not enough uses remaining.");
  Snapshot s = derive(app.store.S);
  double pb = s.proficiencyBonus, con = s.mod("con");
  std::string effect;
  app.store.remember();
  S["used"].as_object()[p.key] = std::min<double>(usedCount(app.store.S, p.key), p.max) + 1;
  markTurn(app, p.action);
  auto& rules = S["rules"];
  if (id == "breath") {
    int level = s.level, dice = level >= 17 ? 4 : level >= 11 ? 3 : level >= 5 ? 2 : 1;
    std::string type = p.name.find(" · ") != std::string::npos ? p.name.substr(p.name.find(" · ") + 5) : "";
    effect = std::to_string(dice) + "d10" + (type.empty() ? "" : " " + type) +
             " (roll externally); Dexterity save DC " + formatNumber(8 + pb + con) +
             ", half damage on a success; a 15-ft cone or a 30-ft by 5-ft line.";
  } else if (id == "flight") {
    objectAt(rules, "originState");
    objectAt(rules.as_object()["originState"], "active")["flight"] = true;
    effect = "you gain a fly speed of " + formatNumber(s.stat("speed")) + " ft while you are not Incapacitated.";
  } else if (id == "large") {
    objectAt(rules, "active")["large"] = true;
    effect = "you become Large: +10 ft speed and Advantage on Strength checks.";
  } else if (id == "stonecunning") {
    objectAt(rules, "originState");
    objectAt(rules.as_object()["originState"], "active")["stonecunning"] = true;
    effect = "Tremorsense 60 ft while you are on or touching stone.";
  } else if (id == "adrenaline") {
    S["temp"] = std::max(num(S["temp"]), pb);
    effect = "you take the Dash action; temporary hit points " + formatNumber(num(S["temp"])) + ".";
  } else if (id == "endurance") {
    S["hp"] = 1;
    S["ds"] = 0;
    S["df"] = 0;
    effect = "you drop to 1 HP instead; death saves cleared.";
  } else if (id == "giant") {
    std::string power = p.name;
    if (power == "Cloud’s Jaunt") effect = "you teleport up to 30 feet to an unoccupied space you can see.";
    else if (power == "Fire’s Burn") effect = "1d10 Fire (roll externally) to the target you hit.";
    else if (power == "Frost’s Chill") effect = "1d6 Cold (roll externally) to the target you hit; its speed drops by 10 ft until the start of your next turn.";
    else if (power == "Hill’s Tumble") effect = "a Large or smaller target you hit falls Prone.";
    else if (power == "Stone’s Endurance") effect = "reduce the damage by 1d12" + signedMod(con) + " (roll externally) and enter the rest by hand.";
    else if (power == "Storm’s Thunder") effect = "1d8 Thunder (roll externally) to the creature that damaged you.";
  }
  std::string note = p.name + ": " + effect;
  app.store.notify(note);
  app.store.commit(note);
}

void endTransformations(App& app) {
  app.store.remember();
  auto& rules = app.store.S.as_object()["rules"];
  objectAt(rules, "originState");
  objectAt(rules.as_object()["originState"], "active").clear();
  objectAt(rules, "active")["large"] = false;
  app.store.commit("Species transformations ended.");
}

Array& devices(App& app) {
  auto& rules = app.store.S.as_object()["rules"];
  auto& os = objectAt(rules, "originState");
  if (!os["devices"].is_array()) os["devices"] = Array{};
  return os["devices"].as_array();
}

}  // namespace

// Species transformations and Rock Gnome devices, shown beside the species pools.
std::string originPowersPanel(App& app) {
  Ctx c(app.store.S, datasets());
  std::string out;
  const Value* active = c.get("rules.originState.active");
  bool transformed = truthy(c.get("rules.active.large"));
  if (active && active->is_object())
    for (const auto& kv : active->get_object()) transformed = transformed || truthy(kv.value());
  if (transformed) out += "<p>" + btn("End species transformations", "v4-origin-end", "", "ghost") + "</p>";
  if (c.originIs("Gnome") && str(c.get("rules.lineage")) == "Rock Gnome") {
    out += "<h3>Clockwork devices</h3>";
    const Value* list = c.get("rules.originState.devices");
    size_t n = list && list->is_array() ? list->get_array().size() : 0;
    for (size_t i = 0; i < n; ++i) {
      std::string base = "rules.originState.devices." + std::to_string(i);
      const Value& d = list->get_array()[i];
      out += "<div class=\"slot-row\"><label class=\"field\"><span>Device</span><input type=\"text\"" + attr("data-field", base + ".name") +
             attr("value", text(member(d, "name"))) + "></label><label class=\"field\"><span>Falls apart</span><input type=\"text\"" +
             attr("data-field", base + ".expires") + attr("value", text(member(d, "expires"))) + "></label>" +
             btn("Dismantle", "v4-device-delete", attr("data-i", std::to_string(i)).substr(1), "small ghost") + "</div>";
    }
    if (n < 3) out += btn("Build a device", "v4-device-new", "", "ghost");
    else out += "<p class=\"small\">Three devices at a time.</p>";
  }
  return out;
}

void registerOriginPowers(App& app) {
  app.dispatch.add({"origin-powers", Slot::Additions,
                    [](const Event& e, App&) {
                      return e.action == "v4-origin-use" || e.action == "v4-origin-end" || e.action == "v4-device-new" ||
                             e.action == "v4-device-delete";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v4-origin-use") useOrigin(a, e);
                      else if (e.action == "v4-origin-end") endTransformations(a);
                      else if (e.action == "v4-device-new") {
                        if (devices(a).size() >= 3) return;
                        a.store.remember();
                        devices(a).push_back(Object{{"name", "Clockwork device"}, {"expires", ""}});
                        a.store.commit("Clockwork device built.");
                      } else {
                        auto i = textToNumber(e.get("i"));
                        if (!i || *i < 0 || std::floor(*i) != *i || *i >= devices(a).size()) return;
                        a.store.remember();
                        auto& list = devices(a);
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
                        a.store.commit("Device dismantled. Undo can restore it.");
                      }
                    },
                    "Could not complete that action."});
}

}  // namespace hm
