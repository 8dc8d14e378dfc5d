// The feats whose benefits have uses or once-per-turn limits.
#include "sheet/record/record.hpp"
#include "sheet/rules/pools.hpp"

namespace hm {

// Each selected feat adds one pool in the "Feats" group, and a feat that is not selected adds
// nothing.
std::vector<Pool> featPools(const Ctx& c) {
  std::vector<Pool> out;
  auto add = [&](const char* feat, std::string id, std::string key, std::string name, int max, std::string recovery,
                 int shortAmount = 0, std::string note = "") {
    if (!c.featSelected(feat)) return;
    Pool p;
    p.id = std::move(id);
    p.key = std::move(key);
    p.name = std::move(name);
    p.max = max;
    p.recovery = std::move(recovery);
    p.shortAmount = shortAmount;
    p.note = std::move(note);
    p.group = "Feats";
    out.push_back(std::move(p));
  };
  const char* nextTurn = "Recover when your next turn starts.";
  add("Magic Initiate", "initiate", "feat:initiate", "Magic Initiate: level 1 spell", 1, "long");
  // Iron Hero and Lucky take their maximum from the proficiency bonus, so it grows with character
  // level.
  add("Iron Hero", "ironhero", "feat:ironhero", "Heroic Intervention", c.pb(), "short");
  // The once-per-turn limits are single uses with "manual" recovery; the note tells the player to
  // restore them when the next turn starts.
  add("Savage Attacker", "feat-savage", "feat:savage", "Savage Attacker · once per turn", 1, "manual", 0, nextTurn);
  add("Grappler", "feat-grappler", "feat:grappler", "Punch and Grab · once per turn", 1, "manual", 0, nextTurn);
  add("Boon of Combat Prowess", "feat-peerless", "feat:peerless", "Peerless Aim · next turn", 1, "manual", 0, nextTurn);
  add("Boon of Fate", "feat-fate", "feat:fate", "Improve Fate · initiative / rest", 1, "short", 0,
      "Recover when rolling initiative or resting.");
  add("Lucky", "feat-lucky", "feat:lucky", "Lucky · Luck Points", c.pb(), "long");
  // Mage Slayer is the only entry with a nonzero `shortAmount` (1).
  add("Mage Slayer", "feat-guardedmind", "feat:guardedmind", "Mage Slayer · Guarded Mind", 1, "short", 1);
  return out;
}

}  // namespace hm
