// The Settings and Help dialogs of the header.
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Normal is selected for every stored textSize except "large", so a missing or unknown value shows
// Normal. The select carries data-v14-text-size, the attribute that the change listener at the end
// of registerSettings looks for; the dialog itself writes nothing.
void settingsDialog(App& app) {
  std::string size(str(app.store.get("textSize"), "normal"));
  std::string body =
      "<label class=\"field\"><span>Text size · this character</span><select data-v14-text-size>"
      "<option value=\"normal\"" + std::string(size == "large" ? "" : " selected") + ">Normal</option>"
      "<option value=\"large\"" + std::string(size == "large" ? " selected" : "") + ">Large</option></select></label>"
      "<p class=\"small\">Large increases all text sizes by 15%. The choice stays with this character when you save and "
      "load JSON. Changing it leaves your stats unchanged.</p>"
      "<div class=\"panel preview\"><strong>At the table</strong><p>Readable attacks, skills and resources.</p>"
      "<p class=\"small\">Labels and notes scale together with the main text.</p></div>";
  app.openDialog("Settings", body);
}

void helpDialog(App& app) {
  // Title and text go into the markup unchanged, not escaped, so only fixed strings belong here.
  auto section = [](const char* title, const char* text) {
    return "<h3>" + std::string(title) + "</h3><p>" + text + "</p>";
  };
  // The closing button sends "v8-tour", which the "tour" entry hands to tourAction; that opens the
  // tour at its stored step without resetting it.
  std::string body =
      section("One tool, separate characters",
              "Every player loads and saves their own JSON file. The class tabs follow the classes in the save; your "
              "total level sets the proficiency bonus, and each class opens its own subclass and features.") +
      section("Your table page",
              "Cards fold away, pin in place and move by their handle or the arrow buttons. Add section puts "
              "resources, features, bonuses, items, checklists, notes or counters on the page; world records begin "
              "in the Chronicle and can be pinned.") +
      section("Calculations",
              "The ? beside a number or an attack lists what makes it up. Ongoing benefits change totals, situational "
              "riders stay as reminders, grips are set per weapon, and you roll the dice yourself.") +
      section("Saving and sources",
              "Save JSON after each session; the copy on this device is only there for recovery. Older saves are "
              "brought up to date and keep their original for download. The rules reference works offline.") +
      section("Level up, rests and travel",
              "The level-up assistant gathers your choices and applies them as one step you can undo. Rest previews "
              "name what comes back; ending an encounter clears short effects without refunding uses; the Chronicle "
              "keeps travel notes.") +
      section("Campaign rulings",
              "The coin purse counts CP, SP, GP and PP; saved EP become SP at five to one. The legacy shield rule is "
              "labelled on the Character page and can be switched off.") +
      "<div class=\"dialog-actions\">" + btn("Replay the introduction", "v8-tour") + "</div>";
  app.openDialog("Hollmere Character Tool · help", body);
}

struct TourStep {
  const char* title;
  const char* text;
};
// Steps are shown in array order, and the position in this array is the value kept in
// dashboard.tourStep.
constexpr TourStep kTour[] = {
    {"Your attacks", "The attack bonus is added to your d20. Damage shows the dice and modifiers to use on a hit. Use “Why?” to see active bonuses and excluded candidates."},
    {"HP and healing", "Vitality tracks current HP and temporary HP. Enter damage after resistance or other reductions; roll healing externally and enter the result."},
    {"Resource dots", "Click any filled dot to spend one use. Click an empty dot to restore one; a dot’s position never spends the whole row."},
    {"Taking a rest", "Short Rest and Long Rest open a preview of what your character recovers. Confirm the rest qualifies before applying it."},
    {"Rules and saving", "Dotted terms explain common rules. Character, Class and Equipment own your build choices; Save JSON keeps this character and layout for next session."},
};
// Derived from the array, so adding or removing a step moves the clamp limit, the "n / total"
// title and the Finish test together; with five steps it is 5.
constexpr int kTourSteps = static_cast<int>(sizeof kTour / sizeof kTour[0]);

int tourStep(App& app) {
  // Floors and then clamps the stored step into 0 to kTourSteps − 1, so a stored 2.7 shows index 2
  // and a stored 9 shows the last step; kTour is never indexed out of range.
  return static_cast<int>(clampNumber(std::floor(num(app.store.get("dashboard.tourStep"))), 0, kTourSteps - 1));
}

void tourDialog(App& app) {
  int at = tourStep(app);
  const TourStep& t = kTour[at];
  // On the last step the same v8-tour-next action is labelled Finish, and tourAction treats it as
  // the end of the tour.
  std::string body = "<p>" + esc(t.text) + "</p><div class=\"dialog-actions\">" +
                     btn(at == kTourSteps - 1 ? "Finish" : "Next", "v8-tour-next", "", "primary") +
                     btn("Dismiss tour", "v8-tour-dismiss") + "</div>";
  // The title counts from one: index 2 reads "3 / 5 · Resource dots".
  app.openDialog(std::to_string(at + 1) + " / " + std::to_string(kTourSteps) + " · " + t.title, body);
}

void tourAction(App& app, const Event& e) {
  // Replaying returns before remember and writes nothing.
  if (e.action == "v8-tour") return tourDialog(app);
  // Every other path writes to the record, so remember runs before the dashboard object is
  // touched.
  app.store.remember();
  Object& dash = objectAt(app.store.S, "dashboard");
  int at = tourStep(app);
  // Next advances only below the last step; Next on the last step falls through and ends the tour
  // like Dismiss. An intermediate step is only marked, while ending commits.
  if (e.action == "v8-tour-next" && at < kTourSteps - 1) {
    dash["tourStep"] = at + 1;
    app.store.mark();
    return tourDialog(app);
  }
  // Ending leaves tourStep where it was and sets tourDone; the dialog is closed before the commit.
  dash["tourDone"] = true;
  app.closeDialog();
  app.store.commit();
}

struct Term {
  const char* key;
  const char* title;
  const char* text;
};
// Keys are lowercase and must equal the caller's key exactly; findTerm does no case folding, so
// "DC" finds nothing.
constexpr Term kGlossary[] = {
    {"proficiency bonus", "Proficiency bonus", "Add this to attacks, skills and saves you are trained in. It depends on your total character level; proficiency normally applies once."},
    {"advantage", "Advantage", "Roll two d20s and use the higher result. Advantage and disadvantage cancel each other, regardless of how many sources you have."},
    {"concentration", "Concentration", "Some spells need your attention to remain active; you can concentrate on only one at a time. Damage can force a Constitution save to maintain it."},
    {"hit dice", "Hit Dice", "These are a healing resource, separate from your HP. During a Short Rest, spend dice, roll them externally, add Constitution to each, and enter the healing."},
    {"short rest", "Short Rest", "At least 1 hour of qualifying downtime allows you to spend Hit Dice. Your rest preview lists the other resources that recover."},
    {"opportunity attack", "Opportunity Attack", "You can usually use your Reaction to make a melee attack when a creature you can see leaves your reach. Disengage and movement that does not use its own movement, action, Bonus Action or Reaction can prevent this trigger."},
    {"dc", "Save DC", "This is the number an opponent must meet or beat with a saving throw against your ability. Your usual spell DC is 8 + proficiency bonus + the relevant ability modifier."},
};

const Term* findTerm(std::string_view key) {
  // Linear scan over the fixed table; the first equal key wins, and an absent key gives nullptr.
  for (const auto& t : kGlossary)
    if (key == t.key) return &t;
  return nullptr;
}

}  // namespace

// A known term becomes a button that carries the term key in data-key and its full text as a
// tooltip; clicking it sends "v8-glossary", which the "glossary" entry looks up again by that key.
// Unknown keys fall back to the escaped shown text, so callers may pass any key.
std::string term(std::string_view key, std::string_view shown) {
  const Term* t = findTerm(key);
  if (!t) return esc(shown);
  return "<button type=\"button\" class=\"glossary\" data-action=\"v8-glossary\"" + attr("data-key", t->key) +
         attr("title", t->text) + ">" + esc(shown) + "</button>";
}

void registerSettings(App& app) {
  app.dispatch.add({"tour", Slot::Layout,
                    [](const Event& e, App&) {
                      // All three tour actions share one handler, which tells them apart by action
                      // name.
                      return e.action == "v8-tour" || e.action == "v8-tour-next" || e.action == "v8-tour-dismiss";
                    },
                    tourAction, "That action could not be completed."});
  app.dispatch.add({"glossary", Slot::Layout, [](const Event& e, App&) { return e.action == "v8-glossary"; },
                    [](App& a, const Event& e) {
                      // A missing or unknown key opens nothing.
                      if (const Term* t = findTerm(e.get("key"))) a.openDialog(t->title, "<p>" + esc(t->text) + "</p>");
                    },
                    ""});
  app.dispatch.add({"settings", Slot::Growth, [](const Event& e, App&) { return e.action == "v14-settings"; },
                    [](App& a, const Event&) { settingsDialog(a); }, ""});
  app.dispatch.add({"help", Slot::General, [](const Event& e, App&) { return e.action == "help"; },
                    [](App& a, const Event&) { helpDialog(a); }, "That action could not be completed."});
  // Typing into a live filter narrows the list in the page at once; the core keeps the query
  // for the next redraw and draws nothing now.
  auto liveQuery = [](App& a, const Event& e) {
    // Events without a live-query attribute are declined by returning false.
    if (!e.has("live-query")) return false;
    setLiveQuery(a, e.get("live-query"), e.value);
    return true;
  };
  // The same listener hears input and change events, so the query updates while typing and again
  // when the field is committed.
  app.inputListeners.push_back(liveQuery);
  app.changeListeners.push_back(liveQuery);
  app.dispatch.add({"filters", Slot::Growth, [](const Event& e, App&) { return e.action == "v14-filter-clear"; },
                    [](App& a, const Event& e) {
                      // setLiveQuery draws nothing, so clearing a filter redraws explicitly.
                      setLiveQuery(a, e.get("key"), "");
                      a.render();
                    },
                    ""});
  app.changeListeners.push_back([](App& a, const Event& e) {
    // Any event carrying v14-text-size is claimed, even when its value is refused or unchanged.
    if (!e.has("v14-text-size")) return false;
    // Only "normal" and "large" are written, and only when they differ from the stored size, where
    // a missing size counts as normal; picking Normal on a fresh record writes and commits
    // nothing. App::render passes textSize on in its render operation.
    if ((e.value == "normal" || e.value == "large") && e.value != str(a.store.get("textSize"), "normal")) {
      a.store.remember();
      a.store.S.as_object()["textSize"] = e.value;
      a.store.commit(e.value == "large" ? "Text size: Large." : "Text size: Normal.");
    }
    return true;
  });
}

}  // namespace hm
