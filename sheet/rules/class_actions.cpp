/*
 * Holds the registries of class buttons and class commands, along with helpers the commands share.
 * Feature files fill two static tables through addClassButtons and addClassAction. coreActions
 * asks a row's provider for its buttons and adds an end-all button when any effect in rules.active
 * is on. runClassAction finds the command, checks that the row offers the id, and runs it. The
 * write helpers only build changes, and the page applies them to a view later.
 */
#include "sheet/rules/class_actions.hpp"

#include <algorithm>
#include <map>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"

namespace hm {

namespace {

// Function-local statics make registration from other files independent of static initialisation
// order, and std::less<> lets string_view keys look up without a copy.
std::map<std::string, ButtonProvider, std::less<>>& buttonProviders() {
  static std::map<std::string, ButtonProvider, std::less<>> m;
  return m;
}

std::vector<ClassAction>& actions() {
  static std::vector<ClassAction> v;
  return v;
}

const Value* classData(const Ctx& c, std::string_view key) {
  const Value* classes = member(c.D.CORE2024, "classes");
  return classes ? member(*classes, key) : nullptr;
}

}  // namespace

// Registering a class again replaces its provider.
void addClassButtons(std::string classKey, ButtonProvider provider) {
  buttonProviders()[std::move(classKey)] = std::move(provider);
}

std::vector<ActionButton> coreActions(const Ctx& c, const ClassRow& r) {
  std::vector<ActionButton> out;
  if (!c.automated(r)) return out;
  auto& providers = buttonProviders();
  if (auto it = providers.find(r.key); it != providers.end()) it->second(c, r, out);
  bool anyOn = false;
  if (const Value* a = c.rule(r, "active"); a && a->is_object())
    for (auto& kv : a->get_object()) anyOn = anyOn || truthy(kv.value());
  if (anyOn) out.push_back({"Class effects", "End all class effects", "end", "core-end-effects"});
  return out;
}

int rowSpellDc(const Ctx& c, const ClassRow& r) {
  std::string ab = c.castingAbilityOf(r);
  // The DC is 8 plus the proficiency bonus plus the casting ability modifier, plus 1 for a
  // sorcerer row with innate active. For example, pb 3 and modifier 4 give 15.
  return 8 + c.pb() + static_cast<int>(c.mod(ab)) + (c.at(r, "sorcerer") && c.ruleActive(r, "innate") ? 1 : 0);
}

std::vector<std::string> channelOptions(const Ctx& c, const ClassRow& r) {
  std::vector<std::string> out;
  if (r.subclass.empty() || !c.automated(r)) return out;
  const Value* cls = classData(c, r.key);
  if (!cls || str(member(*cls, "subclass")) != r.subclass) return out;
  const Value* subs = member(*cls, "subfeatures");
  if (!subs || !subs->is_array()) return out;
  for (const auto& f : subs->get_array()) {
    // Features above the row's level are skipped, and a missing level counts as 1.
    if (num(member(f, "level"), 1) > r.level) continue;
    std::string t = text(member(f, "text"));
    // Only the first 130 characters are searched, and the phrase must start within the first 110.
    // A miss gives npos, which fails the test.
    if (t.substr(0, 110 + 20).find("Channel Divinity") < 110) out.push_back(text(member(f, "name")));
  }
  return out;
}

void addClassAction(ClassAction action) {
  auto& v = actions();
  // Drops any earlier entry with the same page action, id and prefix flag, so registering again
  // replaces it and the newest entry sits last.
  v.erase(std::remove_if(v.begin(), v.end(),
                         [&](const ClassAction& a) {
                           return a.pageAction == action.pageAction && a.id == action.id && a.prefix == action.prefix;
                         }),
          v.end());
  v.push_back(std::move(action));
}

const ClassAction* findClassAction(std::string_view pageAction, std::string_view id) {
  // Exact entries are tried before prefix entries. An exact entry of another page action matches
  // any id, while core-special needs the id itself.
  for (auto& a : actions())
    if (a.pageAction == pageAction && !a.prefix && (a.pageAction != kCoreSpecial || a.id == id)) return &a;
  for (auto& a : actions())
    if (a.pageAction == pageAction && a.prefix && id.starts_with(a.id)) return &a;
  return nullptr;
}

bool isPageCommand(std::string_view pageAction) {
  // core-special is the shared family that carries button ids, not a command of its own.
  if (pageAction == kCoreSpecial) return false;
  for (auto& a : actions())
    if (a.pageAction == pageAction) return true;
  return false;
}

ActionOutcome runClassAction(std::string_view pageAction, const ActionInput& in) {
  const ClassAction* a = findClassAction(pageAction, in.id);
  if (!a) throw Refusal("Use the resource tracker for this feature.");
  if (a->mustBeOffered) {
    bool offered = false;
    // Rebuilds the row's buttons from the whole character to see whether this id is among them.
    for (auto& b : coreActions(in.c, in.row)) offered = offered || b.id == in.id;
    if (!offered) {
      if (a->quietWhenNotOffered && a->quietWhenNotOffered(in)) return {};
      throw Refusal(kActionNotAvailable);
    }
  }
  return a->run(in);
}

std::optional<Pool> rowPool(const Ctx& c, const ClassRow& r, std::string_view id) {
  for (auto& p : classPools(c, r))
    if (p.id == id) return p;
  return std::nullopt;
}

// A missing pool refuses just like an exhausted one.
void requireUses(const Value& whole, const std::optional<Pool>& p, int n) {
  if (!p || usesLeft(whole, *p) < n) throw Refusal(kActionNotEnough);
}

// Builds a temporary pool from the slot's key and max so that slots are counted like pool uses.
int slotsLeft(const Value& whole, const SpellSlot& s) {
  Pool p;
  p.key = s.key;
  p.max = s.max;
  return usesLeft(whole, p);
}

const SpellSlot* slotOf(const std::vector<SpellSlot>& slots, int level) {
  for (auto& s : slots)
    if (s.level == level) return &s;
  return nullptr;
}

bool wearingArmour(const Ctx& c) {
  const std::string& m = c.worn().mode;
  return c.worn().armourItem || m == "light" || m == "medium" || m == "heavy";
}

Object& viewRulesObject(Value& view, const char* key) {
  Value& v = objectAt(view, "rules")[key];
  if (!v.is_object()) v = Object{};
  return v.as_object();
}

void spendUses(Value& view, const Pool& p, int n) {
  // The used count is clamped to the pool max before adding. For example, 5 used of max 3 plus 1
  // writes 4.
  double used = std::min<double>(usedCount(view, p.key), p.max);
  objectAt(view, "used")[p.key] = used + n;
}

void markTurn(Value& view, const char* part) { viewRulesObject(view, "turn")[part] = true; }

void switchOn(Value& view, const char* effect) { viewRulesObject(view, "active")[effect] = true; }

ActionOutcome switchOff(std::string effect, std::string note) {
  ActionOutcome o;
  o.change = [effect = std::move(effect)](Value& view) { eraseStable(viewRulesObject(view, "active"), effect); };
  o.note = std::move(note);
  return o;
}

ActionOutcome spendAndLog(const ActionInput& in, std::string_view poolId, int cost, const char* turnPart,
                          std::string note, std::function<void(Value& view)> more) {
  auto p = rowPool(in.c, in.row, poolId);
  // Any refusal happens here, before a change exists. A zero cost skips the check even when the
  // pool is missing.
  if (cost > 0) requireUses(in.whole, p, cost);
  ActionOutcome o;
  // The pool is captured as found now. The change spends uses, then marks the turn, then runs
  // more.
  o.change = [p, cost, turnPart, more = std::move(more)](Value& view) {
    if (p && cost > 0) spendUses(view, *p, cost);
    if (turnPart) markTurn(view, turnPart);
    if (more) more(view);
  };
  o.note = std::move(note);
  return o;
}

}  // namespace hm
