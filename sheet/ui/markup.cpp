/*
 * Builds HTML fragments as strings for the sheet's pages: form controls bound to record paths
 * through data-field, buttons that carry a data-action, panels, headings, empty notices and
 * filterable lists. Controls read their current value from the Store by path and pass record text
 * through esc. Titles, bodies, actions and button text are inserted as given. attr is the shared
 * building block: it yields a name="value" pair with a leading space, and callers strip that space
 * with substr(1) when they pass the pair as extra attributes. stableDetails post-processes a
 * finished page, and the live filter functions keep per-character query text in an App view.
 */
#include "sheet/ui/markup.hpp"

#include <map>

#include "sheet/app/app.hpp"
#include "sheet/record/store.hpp"

namespace hm {

namespace {
// Only these record paths get custom handling in select. A stored value that is missing from the
// options is still shown as chosen, and a custom-choice button is appended after the control.
bool customContentPath(std::string_view p) {
  return p == "rules.backgroundFeat" || p == "rules.originState.humanFeat" || p == "rules.style" ||
         p == "rules.style2" || p == "rules.lineage" || p == "rules.ancestry";
}
// Lowercases byte by byte, passing each byte through unsigned char so high bytes never reach
// tolower as negative values. "Background Origin feat" matches and "Lineage" does not; the result
// only picks the button's wording.
bool mentionsFeat(std::string_view label) {
  std::string l(label);
  for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l.find("feat") != std::string::npos;
}
}  // namespace

// Only the value is escaped, so the name must be a literal attribute name. The leading space lets
// the pair follow a tag name directly; btn adds its own space, so callers drop this one with
// substr(1).
std::string attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + esc(value) + "\"";
}

// Always type="button", so a press never submits an enclosing form. The class attribute comes
// first when given, then data-action, then the raw extra attributes. textHtml and attrs are
// inserted unescaped.
std::string btn(std::string_view textHtml, std::string_view action, std::string_view attrs, std::string_view cls) {
  std::string out = "<button type=\"button\"";
  if (!cls.empty()) out += attr("class", cls);
  out += attr("data-action", action);
  if (!attrs.empty()) out += " " + std::string(attrs);
  out += ">" + std::string(textHtml) + "</button>";
  return out;
}

// The input's value is text() of whatever the store holds at path, escaped by attr. Extra attrs
// are appended raw just before the tag closes.
std::string field(const Store& s, std::string_view label, std::string_view path, std::string_view type,
                  std::string_view attrs) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) +
                    attr("data-field", path) + attr("value", text(s.get(path)));
  if (!attrs.empty()) out += " " + std::string(attrs);
  return out + "></label>";
}

std::string area(const Store& s, std::string_view label, std::string_view path, std::string_view attrs) {
  std::string out = "<label class=\"field area\"><span>" + esc(label) + "</span><textarea" + attr("data-field", path);
  if (!attrs.empty()) out += " " + std::string(attrs);
  // The textarea's content sits between tags rather than in an attribute, so it is escaped here
  // instead of through attr.
  return out + ">" + esc(text(s.get(path))) + "</textarea></label>";
}

// The checked flag follows truthy() of the stored value, so any value truthy counts as ticked, not
// only a boolean.
std::string check(const Store& s, std::string_view label, std::string_view path) {
  return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-field", path) +
         (truthy(s.get(path)) ? " checked" : "") + "><span>" + esc(label) + "</span></label>";
}

// Options are matched against text() of the stored value. When that value is a number, data-number
// marks the select.
std::string select(const Store& s, std::string_view label, std::string_view path, const Options& options) {
  const Value* cur = s.get(path);
  std::string current = text(cur);
  bool numeric = cur && cur->is_number();
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-field", path) +
                    (numeric ? " data-number" : "") + ">";
  bool found = false;
  // found records whether any option matched, which decides whether a custom option is added
  // below.
  for (const auto& [value, lbl] : options) {
    bool sel = value == current;
    found = found || sel;
    out += "<option" + attr("value", value) + (sel ? " selected" : "") + ">" + esc(lbl) + "</option>";
  }
  bool custom = customContentPath(path);
  // Example: on rules.lineage a stored "X" that is absent from the list gets an extra selected
  // option labelled "X · custom". An empty stored value adds nothing.
  if (custom && !found && !current.empty())
    out += "<option" + attr("value", current) + " selected>" + esc(current + " · custom") + "</option>";
  out += "</select></label>";
  // The button appears on every custom path, even when a listed option is chosen. Its data-path
  // tells the handler which record path to fill.
  if (custom)
    out += btn(mentionsFeat(label) ? "+ Custom feat" : "+ Custom option", "v15-custom-choice", attr("data-path", path).substr(1),
               "ghost small");
  return out;
}

// title, body and actions are raw markup. The actions wrapper is omitted entirely when actions is
// empty.
std::string panel(std::string_view title, std::string_view body, std::string_view actions) {
  std::string out = "<section class=\"panel\"><div class=\"panel-head\"><h2>" + std::string(title) + "</h2>";
  if (!actions.empty()) out += "<div class=\"panel-actions\">" + std::string(actions) + "</div>";
  return out + "</div>" + std::string(body) + "</section>";
}

std::string heading(std::string_view title, std::string_view subtitle, std::string_view actions) {
  // The subtitle is placed above the h1 as a kicker paragraph, and neither it nor the title is
  // escaped.
  std::string out = "<header class=\"page-heading\"><div><p class=\"kicker\">" + std::string(subtitle) + "</p><h1>" +
                    std::string(title) + "</h1></div>";
  if (!actions.empty()) out += "<div class=\"heading-actions\">" + std::string(actions) + "</div>";
  return out + "</header>";
}

std::string empty(std::string_view title, std::string_view text) {
  return "<div class=\"empty\"><strong>" + std::string(title) + "</strong><p>" + std::string(text) + "</p></div>";
}

// Copies markup while adding a data-detail attribute to each opening details tag that lacks one.
// The scan resumes after each tag, so the work stays linear in the markup's size.
std::string stableDetails(std::string_view markup, std::string_view pageKey) {
  std::string out;
  out.reserve(markup.size() + 64);
  std::map<std::string, int> seen;
  size_t pos = 0;
  for (;;) {
    size_t open = markup.find("<details", pos);
    if (open == std::string_view::npos) break;
    // Requires '>' or a space right after "<details", so longer tag names that begin with
    // "details" are passed over. At the very end of the input the character counts as '>'.
    char after = open + 8 < markup.size() ? markup[open + 8] : '>';
    size_t close = markup.find('>', open);
    // For a rejected match, the text is copied through the eight characters of "<details" and the
    // search goes on from there.
    if ((after != '>' && after != ' ') || close == std::string_view::npos) {
      out.append(markup.substr(pos, open + 8 - pos));
      pos = open + 8;
      continue;
    }
    std::string_view tag = markup.substr(open, close - open);
    // Copies up to, but not including, the tag's '>', so the new attribute lands inside the tag.
    out.append(markup.substr(pos, close - pos));
    // Tags that already carry data-detail are kept as they are and do not take part in the rank
    // count.
    if (tag.find("data-detail") == std::string_view::npos) {
      // The key: page, the summary's letters (tags removed), and its rank among equal keys.
      std::string letters;
      // Uses the first <summary> found after this tag.
      size_t s = markup.find("<summary", close);
      size_t e = s == std::string_view::npos ? s : markup.find("</summary>", s);
      if (s != std::string_view::npos && e != std::string_view::npos) {
        size_t bodyStart = markup.find('>', s);
        bool inTag = false;
        // Only ASCII letters outside tags are kept, capped at 90. Example: "<summary>Origin
        // <em>Feats</em> (3)</summary>" gives "OriginFeats".
        for (size_t i = bodyStart + 1; i < e && letters.size() < 90; ++i) {
          char c = markup[i];
          if (c == '<') inTag = true;
          else if (c == '>') inTag = false;
          else if (!inTag && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) letters += c;
        }
      }
      std::string key = std::string(pageKey) + "-" + letters;
      // Ranks count per key across the whole call. With pageKey "origin", two summaries reading
      // "Origin Feats" get origin-OriginFeats-1 and origin-OriginFeats-2; with no summary the key
      // is "origin--1".
      int n = ++seen[key];
      out += attr("data-detail", key + "-" + std::to_string(n));
    }
    // Resuming at the '>' copies it on the next append, which closes the tag after the inserted
    // attribute.
    pos = close;
  }
  out.append(markup.substr(pos));
  return out;
}

// Unlike select, this never adds data-number. Its fallback option shows the bare current value
// without a custom suffix.
std::string selectWith(std::string_view label, std::string_view path, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-field", path) + ">";
  bool found = false;
  for (auto& [v, l] : opts) {
    bool sel = v == current;
    found = found || sel;
    out += "<option" + attr("value", v) + (sel ? " selected" : "") + ">" + esc(l) + "</option>";
  }
  if (!found && !current.empty())
    out += "<option" + attr("value", current) + " selected>" + esc(current) + "</option>";
  return out + "</select></label>";
}

namespace {

// Holds the filter text of each list key for one character. less<> lets find take a string_view
// without building a string.
struct LiveQueries {
  std::string forId;  // the character the queries belong to
  std::map<std::string, std::string, std::less<>> byKey;
};

// The queries live in App view state under one name. They are wiped whenever the record's id
// changes, so one character's filters never narrow another character's lists.
LiveQueries& liveQueries(App& app) {
  LiveQueries& q = app.view<LiveQueries>("shell.liveFilters");
  std::string id(str(app.store.get("id")));
  if (q.forId != id) q = LiveQueries{id, {}};
  return q;
}

// Letter case is folded for the ASCII letters only, exactly as the page folds them while typing,
// so a redraw hides the same entries the page hid.
std::string fold(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Returns an empty string for a key with no stored query, which liveMatches treats as matching
// everything.
std::string liveQuery(App& app, std::string_view key) {
  LiveQueries& q = liveQueries(app);
  auto it = q.byKey.find(key);
  return it == q.byKey.end() ? std::string() : it->second;
}

// Keys that are empty or longer than 100 bytes are ignored, and the query is cut to 200 bytes. An
// empty query removes its key.
void setLiveQuery(App& app, std::string_view key, std::string_view query) {
  if (key.empty() || key.size() > 100) return;
  LiveQueries& q = liveQueries(app);
  std::string kept(query.substr(0, 200));
  if (kept.empty()) q.byKey.erase(std::string(key));
  else if (q.byKey.size() < 50 || q.byKey.count(std::string(key))) q.byKey[std::string(key)] = kept;
}

bool liveMatches(std::string_view search, std::string_view query) {
  // The query is trimmed and folded, while the search text is only folded. Example: query " Fire "
  // matches "Fire Bolt", and an all-space query matches every entry.
  std::string q = fold(trim(std::string(query)));
  return q.empty() || fold(search).find(q) != std::string::npos;
}

// Every entry is emitted. Those that do not match get a hidden attribute, so the page can reveal
// them without a redraw.
std::string liveFilterList(App& app, std::string_view key, std::string_view noun, const std::vector<LiveEntry>& entries) {
  std::string query = liveQuery(app, key);
  std::string n(noun), k(key);
  size_t shown = 0;
  std::string items;
  for (const auto& e : entries) {
    bool match = liveMatches(e.search, query);
    // shown feeds the count line: with noun "spells", 2 matches among 5 entries reads "2 of 5
    // spells".
    shown += match ? 1 : 0;
    items += "<li" + (e.cls.empty() ? std::string() : attr("class", e.cls)) + attr("data-live-text", e.search) +
             (match ? "" : " hidden") + ">" + e.html + "</li>";
  }
  // The empty line stays hidden unless nothing is shown. Its wording tells an empty list apart
  // from a filter that hides everything.
  std::string emptyLine = entries.empty() ? "No " + n + " in this list yet."
                                          : "No matching " + n + ". Clear the filter to show all entries.";
  return "<div class=\"live-filter\" role=\"region\"" + attr("aria-label", "Filter " + n) + attr("data-live-list", k) +
         "><div class=\"live-filter-bar\"><input type=\"search\"" + attr("data-live-query", k) +
         attr("aria-label", "Filter " + n) + attr("placeholder", "Type to filter " + n + "…") + attr("value", query) +
         " maxlength=\"200\" autocomplete=\"off\">" +
         btn("Clear", "v14-filter-clear", (attr("data-key", k) + attr("aria-label", "Clear " + n + " filter")).substr(1), "ghost small") +
         "</div><p class=\"small live-count\" role=\"status\" aria-live=\"polite\"" + attr("data-noun", n) + ">" +
         std::to_string(shown) + " of " + std::to_string(entries.size()) + " " + esc(n) + "</p><p class=\"small live-empty\"" +
         (shown == 0 ? "" : " hidden") + ">" + esc(emptyLine) + "</p><ul class=\"plain-list live-entries\">" + items + "</ul></div>";
}

}  // namespace hm
