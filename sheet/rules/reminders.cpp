/*
 * Builds the reminder cards for a character's passive features, plus the text trimming they use.
 * For each class row, the core class features up to the row's level are checked: Sneak Attack and
 * Aura of Protection get computed values, other names need a GH_REMIND entry. The row's subclass
 * module follows, where Aura of Hate always shows and other features only when GH_REMIND_SUB lists
 * them. Feats, species traits and Gift of Alacrity come last.
 */
#include "sheet/rules/reminders.hpp"

#include <algorithm>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/json.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

std::string leadText(std::string_view text, size_t limit) {
  std::string s;
  for (char ch : text) {
    // Only these four characters count as white space; a run of them becomes one space, and none
    // is added at the start.
    bool space = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r';
    if (space) {
      if (!s.empty() && s.back() != ' ') s += ' ';
    } else {
      s += ch;
    }
  }
  if (!s.empty() && s.back() == ' ') s.pop_back();
  // Count characters, not bytes: the byte where the character after the limit starts.
  size_t chars = 0, cut = s.size();
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == limit) {
      cut = i;
      break;
    }
  if (cut == s.size()) return s;
  std::string head = s.substr(0, cut);
  size_t stop = head.rfind(". ");
  // A sentence end past the 20th byte wins and keeps its period, with no ellipsis.
  if (stop != std::string::npos && stop > 20) return head.substr(0, stop + 1);
  // A cut that falls between words keeps the last one whole.
  size_t space = s[cut] == ' ' ? head.size() : head.rfind(' ');
  if (space != std::string::npos) head.resize(space);
  return head + "…";
}

std::vector<Reminder> featureReminders(const Ctx& c) {
  std::vector<Reminder> out;
  // The first reminder with a given name and source wins; later duplicates are dropped.
  auto add = [&](Reminder r) {
    for (const auto& o : out)
      if (o.name == r.name && o.source == r.source) return;
    out.push_back(std::move(r));
  };
  const Datasets& d = c.D;
  const Value* classes = member(d.CORE2024, "classes");
  for (const auto& r : c.rows()) {
    const Value* cls = classes ? member(*classes, r.key) : nullptr;
    if (const Value* fs = cls ? member(*cls, "features") : nullptr; fs && fs->is_array())
      for (const auto& f : fs->get_array()) {
        if (num(member(f, "level")) > r.level) continue;
        std::string name = text(member(f, "name"));
        if (name == "Sneak Attack")
          add({name, classLabel(r.key),
               "Once per turn, on a hit with a Finesse or Ranged weapon when you have Advantage or an ally is next to "
               "the target. Tick it on the attack card.",
               std::to_string((r.level + 1) / 2) + "d6"});
        else if (name == "Aura of Protection")
          add({name, classLabel(r.key),
               std::string("You and allies within ") + (r.level >= 18 ? "30" : "10") +
                   " feet add this to saving throws while you are conscious. It is already in your own saves.",
               sign(std::max(1.0, c.mod("cha")))});
        else if (auto it = d.GH_REMIND.find(name); it != d.GH_REMIND.end())
          add({name, classLabel(r.key), text(it->value()), ""});
      }
    std::string key = r.key + ":" + r.subclass;
    auto mod = d.SUBMODULES.find(key);
    auto wanted = d.GH_REMIND_SUB.find(key);
    // Rows with no subclass module entry under "key:subclass" add no module reminders.
    if (mod == d.SUBMODULES.end()) continue;
    const Value* feats = member(mod->value(), "features");
    if (!feats || !feats->is_array()) continue;
    for (const auto& f : feats->get_array()) {
      if (num(member(f, "level")) > r.level) continue;
      std::string name = text(member(f, "name"));
      // Aura of Hate needs no reminder table entry; its value is the Charisma modifier floored at
      // 0.
      if (name == "Aura of Hate") {
        add({name, r.subclass, leadText(text(member(f, "text")), 260), sign(std::max(0.0, c.mod("cha")))});
        continue;
      }
      if (wanted == d.GH_REMIND_SUB.end() || !wanted->value().is_array()) continue;
      const auto& names = wanted->value().get_array();
      if (std::any_of(names.begin(), names.end(), [&](const Value& n) { return text(n) == name; }))
        add({name, r.subclass, leadText(text(member(f, "text")), 260), ""});
    }
  }
  for (const auto& kv : d.GH_REMIND_FEAT)
    if (c.featSelected(kv.key())) add({std::string(kv.key()), "Feat", text(kv.value()), ""});
  for (const auto& kv : d.GH_REMIND_SPECIES) {
    // Species entries apply only when the origin matches, and only their two-element name and text
    // pairs are used.
    if (!c.originIs(kv.key()) || !kv.value().is_array()) continue;
    for (const auto& pair : kv.value().get_array())
      if (pair.is_array() && pair.get_array().size() == 2)
        add({text(pair.get_array()[0]), std::string(kv.key()), text(pair.get_array()[1]), ""});
  }
  if (knowsSpell(c, "Gift of Alacrity")) add({"Gift of Alacrity", "Spell", "Add 1d8 to your Initiative rolls while the spell lasts.", "+1d8"});
  return out;
}

}  // namespace hm
