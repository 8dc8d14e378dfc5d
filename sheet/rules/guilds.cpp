// Guilds, jobs and travel.
#include "sheet/rules/guilds.hpp"

#include <algorithm>

#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"

namespace hm {

const std::vector<std::string> GUILD_RANKS = {"F", "E", "D", "C", "B", "A", "S", "SS", "SSS"};
const std::vector<std::string> JOB_STATUSES = {"Open", "Taken", "Completed", "Failed", "Expired"};
const std::vector<std::string> SEASONS = {"Unspecified", "Spring", "Summer", "Autumn", "Winter"};

namespace {

// The function-local empty Array gives callers a valid reference when the field is missing or not
// an array.
const Array& listAt(const Value& record, std::string_view key) {
  static const Array none;
  const Value* v = member(record, key);
  return v && v->is_array() ? v->get_array() : none;
}

}  // namespace

// Keeps only ASCII letters, lower-cased. For example, "The Iron-Hand" becomes "theironhand".
// Digits, spaces, punctuation and non-ASCII bytes are dropped.
std::string letters(std::string_view s) {
  std::string out;
  for (char ch : s) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (c >= 'a' && c <= 'z') out += c;
  }
  return out;
}

const Array& guildList(const Value& record) { return listAt(record, "guilds"); }
const Array& jobList(const Value& record) { return listAt(record, "jobs"); }

std::vector<const Value*> activeGuilds(const Value& record) {
  std::vector<const Value*> out;
  for (const auto& g : guildList(record)) {
    const Value* a = member(g, "active");
    // Non-object entries are skipped. Only an explicit boolean false marks a guild inactive, so a
    // missing or non-boolean "active" counts as active.
    if (g.is_object() && !(a && a->is_bool() && !a->get_bool())) out.push_back(&g);
  }
  return out;
}

const Value* guildEntry(std::string_view name) {
  std::string key = letters(name);
  // An empty key matches nothing, so a name with no letters is never taken for a listed guild.
  if (key.empty()) return nullptr;
  for (const auto& g : datasets().HOLLMERE_GUILDS)
    if (letters(text(member(g, "name"))) == key) return &g;
  return nullptr;
}

std::string guildNick(std::string_view name) {
  const Value* g = guildEntry(name);
  return g ? text(member(*g, "nickname")) : std::string();
}

std::string guildShort(std::string_view name) {
  std::string nick = guildNick(name);
  if (nick.empty()) return std::string(name);
  // The "the " prefix is matched case-sensitively, so a nickname starting "The " is kept whole.
  return nick.starts_with("the ") ? nick.substr(4) : nick;
}

std::string guildLine(const Value& record) {
  std::string out;
  for (const Value* g : activeGuilds(record))
    out += (out.empty() ? "" : " · ") + guildShort(text(member(*g, "name"))) + " " + text(member(*g, "rank"));
  return out.empty() ? "No guild recorded" : out;
}

std::vector<std::string> guildNames(const Value& record) {
  std::vector<std::string> out;
  for (const auto& g : datasets().HOLLMERE_GUILDS) out.push_back(text(member(g, "name")));
  // Marks where recorded extras begin, so the duplicate search below covers only names added from
  // the record.
  size_t listed = out.size();
  for (const auto& g : guildList(record)) {
    std::string name = text(member(g, "name"));
    // Empty names and names that match a listed guild by their letters are not added again.
    if (name.empty() || guildEntry(name)) continue;
    if (std::find(out.begin() + static_cast<std::ptrdiff_t>(listed), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

Value startingGuilds(Platform& platform) {
  const auto& list = datasets().HOLLMERE_GUILDS;
  std::string first = list.empty() ? std::string() : text(member(list.front(), "name"));
  // When the campaign list is empty the one record gets an empty name. Its id comes from uid on
  // the platform.
  return Array{Object{{"id", uid(platform)}, {"name", first}, {"rank", "F"}, {"active", true}, {"notes", ""}}};
}

const Value* guildRecord(const Value& record, std::string_view name) {
  std::string key = letters(name);
  for (const auto& g : guildList(record)) {
    std::string n = text(member(g, "name"));
    // A record matches on the exact name or, when the key is not empty, on the same letters. The
    // first match in record order is returned.
    if (n == name || (!key.empty() && letters(n) == key)) return &g;
  }
  return nullptr;
}

std::string jobStatus(const Value& job) {
  std::string s = text(member(job, "status"));
  return s.empty() ? "Open" : s;
}

std::vector<size_t> sortedJobs(const Value& record) {
  const Array& jobs = jobList(record);
  std::vector<size_t> out;
  for (size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].is_object()) out.push_back(i);
  auto rank = [&](size_t i) {
    auto it = std::find(JOB_STATUSES.begin(), JOB_STATUSES.end(), jobStatus(jobs[i]));
    // A status missing from JOB_STATUSES ranks as its size, 5, which puts it after every known
    // status.
    return static_cast<size_t>(it - JOB_STATUSES.begin());
  };
  // stable_sort keeps entries of equal status in their list order.
  std::stable_sort(out.begin(), out.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
  return out;
}

int jobsInHand(const Value& record) {
  int n = 0;
  for (const auto& j : jobList(record)) {
    // Reads the raw status rather than jobStatus, so an entry with no status is not counted here.
    std::string s = text(member(j, "status"));
    if (j.is_object() && (s == "Open" || s == "Taken")) ++n;
  }
  return n;
}

Value travelOf(const Value& record) {
  // The defaults come first. Every member of a stored travel object then replaces or adds to them,
  // including keys not among the defaults.
  Object t{{"lightSource", ""}, {"bright", 0}, {"dim", 0}, {"lanternDoubled", false},
           {"pace", "Normal"},  {"marchingOrder", ""}, {"route", ""}};
  if (const Value* v = member(record, "travel"); v && v->is_object())
    for (const auto& kv : v->get_object()) t[kv.key()] = kv.value();
  return t;
}

void registerChronicleImport() {
  // The static initialiser makes repeated calls add the step only once.
  static const bool once = [] {
    // The step "chronicle" is given 21 as its place, between the core steps at 18 and 22.
    importSteps().push_back({"chronicle", [](ImportContext& ctx) {
      const Value& r = ctx.result;
      // A present campaign must be the text "quellmar" or "hollmere". A non-text value is refused
      // with its text() form in the message.
      if (const Value* c = member(r, "campaign")) {
        std::string v = text(*c);
        if (!c->is_string() || (v != "quellmar" && v != "hollmere"))
          throw Refusal("Unknown campaign setting \"" + v + "\". Use \"quellmar\" or \"hollmere\".");
      }
      auto textOrAbsent = [](const Value& rec, std::string_view k) {
        const Value* v = member(rec, k);
        return !v || v->is_string();
      };
      if (const Value* g = member(r, "guilds")) {
        std::string ranks;
        // Builds the rank list for the message, for example "F, E, D, C, B, A, S, SS, SSS".
        for (const auto& k : GUILD_RANKS) ranks += (ranks.empty() ? "" : ", ") + k;
        std::string why = "Invalid guild record. Each entry in guilds needs name (text) and rank (one of " + ranks + ").";
        // A non-array guilds field or one with more than MAX_GUILDS (50) entries is refused.
        if (!g->is_array() || g->get_array().size() > MAX_GUILDS) throw Refusal(why);
        for (const auto& e : g->get_array()) {
          const Value* rank = member(e, "rank");
          const Value* active = member(e, "active");
          // Each guild needs a text name and a rank from GUILD_RANKS. A present "active" must be
          // boolean, and present notes must be text.
          bool ok = e.is_object() && member(e, "name") && member(e, "name")->is_string() && rank && rank->is_string() &&
                    std::find(GUILD_RANKS.begin(), GUILD_RANKS.end(), std::string(rank->get_string())) != GUILD_RANKS.end() &&
                    (!active || active->is_bool()) && textOrAbsent(e, "notes");
          if (!ok) throw Refusal(why);
        }
      }
      if (const Value* j = member(r, "jobs")) {
        const char* why = "Invalid job record. Each entry in jobs needs name (text); its other fields are text.";
        // More than MAX_JOBS (500) jobs, or a non-array, is refused.
        if (!j->is_array() || j->get_array().size() > MAX_JOBS) throw Refusal(why);
        for (const auto& e : j->get_array()) {
          bool ok = e.is_object() && member(e, "name") && member(e, "name")->is_string();
          // Only these fields are type-checked, and keys outside the list pass through unchecked.
          for (auto k : {"guild", "cross", "rank", "client", "terms", "bonus", "mustNot", "expires", "status", "notes"})
            ok = ok && textOrAbsent(e, k);
          if (!ok) throw Refusal(why);
        }
      }
    }, 21});
    return true;
  }();
  (void)once;
}

// Every program that reads character files links this file, so the check joins the import steps
// before any file is read.
namespace {
const bool kImportCheck = (registerChronicleImport(), true);
}  // namespace

}  // namespace hm
