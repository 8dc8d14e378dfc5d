// Species powers: the handlers that use one (its rules are in rules/features/heritage.cpp), Rock
// Gnome clockwork devices, and ending species transformations.
#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/rules/features/heritage.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Asks useSpeciesPower for the change a use makes. An empty change stops the handler before
// remember, so nothing is stored and no undo step is recorded.
void useOrigin(App& app, const Event& e) {
  SpeciesPowerUse use = useSpeciesPower(app.store.S, app.ctx(), app.snapshot(), e.get("id"));
  if (!use.change) return;
  // The undo point is taken before the change runs, so one undo restores the record as it was
  // before the power was used.
  app.store.remember();
  use.change(app.store.S);
  // The same note is shown as the notice and becomes the commit's label.
  app.store.notify(use.note);
  app.store.commit(use.note);
}

// Clears every entry of rules.originState.active and sets rules.active.large to false, as a single
// undo step.
void endTransformations(App& app) {
  app.store.remember();
  auto& rules = app.store.S.as_object()["rules"];
  // The returned reference is discarded; the call puts originState in place before the next line
  // looks it up through as_object.
  objectAt(rules, "originState");
  objectAt(rules.as_object()["originState"], "active").clear();
  objectAt(rules, "active")["large"] = false;
  app.store.commit("Species transformations ended.");
}

// Hands back the live device array so callers can push or erase in place. Any non-array value at
// rules.originState.devices is replaced by an empty array first.
Array& devices(App& app) {
  auto& rules = app.store.S.as_object()["rules"];
  auto& os = objectAt(rules, "originState");
  if (!os["devices"].is_array()) os["devices"] = Array{};
  return os["devices"].as_array();
}

}  // namespace

// Species transformations and Rock Gnome devices, shown beside the species pools.
std::string originPowersPanel(App& app) {
  const Ctx& c = app.ctx();
  std::string out;
  const Value* active = c.get("rules.originState.active");
  // The End button appears if the large flag is set or if any value in the active map is truthy,
  // so a size change alone is enough to show it.
  bool transformed = truthy(c.get("rules.active.large"));
  if (active && active->is_object())
    for (const auto& kv : active->get_object()) transformed = transformed || truthy(kv.value());
  if (transformed) out += "<p>" + btn("End species transformations", "v4-origin-end", "", "ghost") + "</p>";
  // Devices are drawn only when the origin is Gnome and the lineage text is exactly Rock Gnome.
  if (c.originIs("Gnome") && str(c.get("rules.lineage")) == "Rock Gnome") {
    out += "<h3>Clockwork devices</h3>";
    const Value* list = c.get("rules.originState.devices");
    // A missing or non-array list gives n = 0, so no rows are drawn and the Build button is shown.
    size_t n = list && list->is_array() ? list->get_array().size() : 0;
    for (size_t i = 0; i < n; ++i) {
      std::string base = "rules.originState.devices." + std::to_string(i);
      const Value& d = list->get_array()[i];
      // Each field is bound to its path, rules.originState.devices.i.name or .expires, and
      // Dismantle carries the same index i for the handler.
      out += "<div class=\"slot-row\"><label class=\"field\"><span>Device</span><input type=\"text\"" + attr("data-field", base + ".name") +
             attr("value", text(member(d, "name"))) + "></label><label class=\"field\"><span>Falls apart</span><input type=\"text\"" +
             attr("data-field", base + ".expires") + attr("value", text(member(d, "expires"))) + "></label>" +
             btn("Dismantle", "v4-device-delete", attr("data-i", std::to_string(i)).substr(1), "small ghost") + "</div>";
    }
    // The cap of three matches the check in the v4-device-new handler.
    if (n < 3) out += btn("Build a device", "v4-device-new", "", "ghost");
    else out += "<p class=\"small\">Three devices at a time.</p>";
  }
  return out;
}

void registerOriginPowers(App& app) {
  app.dispatch.add({"origin-powers", Slot::Additions,
                    [](const Event& e, App&) {
                      // The entry claims only these four v4 actions; any other action passes to
                      // the other handlers.
                      return e.action == "v4-origin-use" || e.action == "v4-origin-end" || e.action == "v4-device-new" ||
                             e.action == "v4-device-delete";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v4-origin-use") useOrigin(a, e);
                      else if (e.action == "v4-origin-end") endTransformations(a);
                      else if (e.action == "v4-device-new") {
                        // The cap is checked again here because a page drawn before the third
                        // device was built can still send this action.
                        if (devices(a).size() >= 3) return;
                        a.store.remember();
                        devices(a).push_back(Object{{"name", "Clockwork device"}, {"expires", ""}});
                        a.store.commit("Clockwork device built.");
                      } else {
                        // Refuses a missing, negative, fractional or out-of-range index. For
                        // example "1.5" fails the floor test, and "3" with three devices fails the
                        // size test.
                        auto i = textToNumber(e.get("i"));
                        if (!i || *i < 0 || std::floor(*i) != *i || *i >= devices(a).size()) return;
                        a.store.remember();
                        auto& list = devices(a);
                        // Erasing shifts every later device down by one, so their index-based
                        // field paths then point at different entries.
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
                        a.store.commit("Device dismantled. Undo can restore it.");
                      }
                    },
                    "Could not complete that action."});
}

}  // namespace hm
