// One event, one derivation: whatever the player does, the core works the numbers out once, and
// every page, panel and card of the render reads that one snapshot.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_platform.hpp"
#include "page_driver.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/work_count.hpp"

namespace hm::test {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(SHEET_ROOT "/bench/fixtures/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns the first control whose attributes all equal the given values. When cls is set, the
// class attribute must also contain it as a whole word. The padding spaces ensure this, so "pip"
// matches the class "a pip b" but not "pips".
const Control* find(const std::vector<Control>& controls, const std::map<std::string, std::string>& attrs,
                    const std::string& cls = "") {
  for (const auto& c : controls) {
    bool ok = true;
    for (const auto& [k, v] : attrs) ok = ok && c.get(k) == v;
    if (ok && !cls.empty()) ok = (" " + c.get("class") + " ").find(" " + cls + " ") != std::string::npos;
    if (ok) return &c;
  }
  return nullptr;
}

struct Cost {
  std::uint64_t derivations;
};

// Reads the shared rules work counter before and after act, so the cost is the number of
// derivations that act itself caused.
template <class F>
Cost costOf(F&& act) {
  RulesWork before = rulesWork();
  act();
  return {rulesWork().derivations - before.derivations};
}

// Marks the change as coming from a number control, with inputType "number".
Event changeOf(std::string field, std::string value) {
  Event e;
  e.type = "change";
  e.field = std::move(field);
  e.value = std::move(value);
  e.inputType = "number";
  e.numberControl = true;
  return e;
}

}  // namespace

TEST(Frame, EveryEventKindDerivesOnce) {
  for (const char* file : {"three-class-20.json", "new-character.json"}) {
    FakePlatform p;
    // The fixture is seeded as the stored draft before the App is built, so start opens that
    // character.
    p.storage[KEY] = fixture(file);
    App app{p};
    PageDriver d(app);
    d.start();
    // A fixed seed keeps whatever the driver picks on click the same from run to run.
    SeededChooser ch(7);

    struct Step {
      std::string name;
      std::function<void()> act;
    };
    // Controls are looked up when the step runs, not when it is built, because earlier steps
    // re-render the page. attrs and cls are copied into the inner lambda because it runs after
    // clickOn returns. A missing control fails the test but ends only that lambda.
    auto clickOn = [&](std::map<std::string, std::string> attrs, std::string cls = "") {
      return [&d, &ch, attrs, cls] {
        auto controls = d.controls();
        const Control* c = find(controls, attrs, cls);
        ASSERT_TRUE(c) << "no control " << attrs.begin()->second;
        d.click(*c, ch);
      };
    };
    std::vector<Step> steps{
        {"page switch to the character page", clickOn({{"data-action", "tab"}, {"data-tab", "character"}})},
        {"page switch back to the table", clickOn({{"data-action", "tab"}, {"data-tab", "play"}})},
        {"turn button", clickOn({{"data-action", "gh-turn"}, {"data-key", "action"}})},
        {"hit point change", [&] { d.send(changeOf("hp", "3")); }},
        {"hit point change again", [&] { d.send(changeOf("hp", "4")); }},
        {"typed name", [&] {
           Event e;
           e.type = "input";
           e.field = "name";
           e.value = "Frame Test";
           d.send(e);
         }},
        {"breakdown dialog", [&] {
           Event e;
           e.type = "click";
           e.action = "v8-stat";
           e.data["key"] = "ac";
           d.pressed(e);
         }},
        {"dialog closed", [&] {
           Event e;
           e.type = "dialogCancel";
           d.send(e);
         }},
        {"idle", [&] {
           Event e;
           e.type = "idle";
           d.send(e);
         }},
    };
    // Only the first fixture gets the pool token step.
    if (std::string(file) == "three-class-20.json")
      steps.push_back({"pool token", clickOn({{"data-action", "v6-pip"}}, "pip")});
    for (const auto& s : steps) {
      Cost c = costOf(s.act);
      // Zero is allowed too, for steps that derive nothing.
      EXPECT_LE(c.derivations, 1u) << file << ": " << s.name;
    }
  }
}

}  // namespace hm::test
