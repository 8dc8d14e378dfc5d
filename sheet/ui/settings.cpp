// The Settings and Help dialogs of the header.
#include "sheet/app/app.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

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
  auto section = [](const char* title, const char* text) {
    return "<h3>" + std::string(title) + "</h3><p>" + text + "</p>";
  };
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

}  // namespace

void registerSettings(App& app) {
  app.dispatch.add({"settings", Slot::Later, [](const Event& e, App&) { return e.action == "v14-settings"; },
                    [](App& a, const Event&) { settingsDialog(a); }, ""});
  app.dispatch.add({"help", Slot::General, [](const Event& e, App&) { return e.action == "help"; },
                    [](App& a, const Event&) { helpDialog(a); }, "That action could not be completed."});
  app.changeListeners.push_back([](App& a, const Event& e) {
    if (!e.has("v14-text-size")) return false;
    if ((e.value == "normal" || e.value == "large") && e.value != str(a.store.get("textSize"), "normal")) {
      a.store.remember();
      a.store.S.as_object()["textSize"] = e.value;
      a.store.commit(e.value == "large" ? "Text size: Large." : "Text size: Normal.");
    }
    return true;
  });
}

}  // namespace hm
