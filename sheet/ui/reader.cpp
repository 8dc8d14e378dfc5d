/*
 * Turns supplied rules text into escaped HTML. formatMarkdown first replaces embedded map
 * references, splits the text into lines and classifies each trimmed line as a list item, a run of
 * table rows, a heading, a rule, a quotation or a paragraph, applying bold and italic after
 * escaping. referenceHTML uses a dataset record's blocks, else its text through formatMarkdown,
 * else a notice. readableOrigin first rewrites known species lists in place as single lines of
 * table markup marked by a leading \x01 byte, then groups the remaining lines into paragraphs
 * whose leading trait names become headings. coreFeatureCard builds a folding card whose body and
 * page button depend on where the feature comes from.
 */
#include "sheet/ui/reader.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "sheet/content/origins.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/json.hpp"

namespace hm {

namespace {

// Splits on '\n' keeping empty lines; because start may equal the size, a trailing newline yields
// a final empty line and an empty text yields one empty line.
std::vector<std::string> lines(std::string_view t) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= t.size()) {
    size_t nl = t.find('\n', start);
    if (nl == std::string_view::npos) nl = t.size();
    out.emplace_back(t.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::string table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string out = "<table class=\"reader-table\"><thead><tr>";
  for (auto& h : header) out += "<th>" + esc(h) + "</th>";
  out += "</tr></thead><tbody>";
  for (auto& r : rows) {
    out += "<tr>";
    for (auto& c : r) out += "<td>" + esc(c) + "</td>";
    out += "</tr>";
  }
  return out + "</tbody></table>";
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Replaces the block that starts at the line `title` by the table. Only the block's own lines go:
// the title, its entries and the blank lines between them. Paragraphs after it stay, so traits
// written after a list are never lost.
void replaceBlock(std::vector<std::string>& ls, std::string_view title, const std::vector<std::string>& entryPrefixes,
                  std::string_view stopAt, const std::string& markup) {
  // The title must equal a whole line; when no line matches, the lines stay unchanged.
  size_t i = 0;
  while (i < ls.size() && ls[i] != title) ++i;
  if (i == ls.size()) return;
  size_t end = i + 1;
  while (end < ls.size()) {
    const std::string& l = ls[end];
    // Without stopAt, the block runs over blank lines and lines starting with any prefix. With
    // stopAt, the prefixes no longer count and every line up to the first one starting with stopAt
    // is taken, blank or not.
    bool entry = l.empty();
    for (auto& p : entryPrefixes) entry = entry || startsWith(l, p);
    if (!stopAt.empty()) entry = !startsWith(l, stopAt);
    if (!entry) break;
    ++end;
  }
  ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(i), ls.begin() + static_cast<std::ptrdiff_t>(end));
  // The \x01 byte marks the line as finished markup, which readableOrigin emits without escaping;
  // a blank line follows it.
  ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(i), "\x01" + markup);  // already markup
  ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
}

// Trait names that may open a species paragraph; readableOrigin turns the first paragraph opening
// with "<name>." into a heading, each name at most once per text.
const char* const kTraits[] = {"Draconic Ancestry", "Breath Weapon",   "Damage Resistance", "Darkvision",
                               "Draconic Flight",   "Dwarven Resilience", "Dwarven Toughness", "Stonecunning",
                               "Elven Lineage",     "Fey Ancestry",    "Keen Senses",       "Trance",
                               "Gnomish Cunning",   "Gnomish Lineage", "Forest Gnome",      "Rock Gnome",
                               "Giant Ancestry",    "Large Form",      "Powerful Build",    "Brave",
                               "Halfling Nimbleness", "Luck",          "Naturally Stealthy", "Resourceful",
                               "Skillful",          "Versatile",       "Adrenaline Rush",   "Relentless Endurance",
                               "Fiendish Legacy",   "Otherworldly Presence"};

// Pairs of `delim` around one or more characters other than an asterisk become the tag, leftmost
// first, as a global pattern replace would.
std::string pairs(const std::string& s, std::string_view delim, std::string_view tag) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // An opener pairs only when the next asterisk comes after at least one character and the
    // delimiter starts there: "**a**" gives <strong>a</strong>, while in "**a*b**" the first
    // asterisk found is a single one, so one asterisk is copied and the scan retries one character
    // on.
    if (s.compare(i, delim.size(), delim) == 0) {
      size_t from = i + delim.size();
      size_t end = s.find('*', from);
      if (end != std::string::npos && end > from && s.compare(end, delim.size(), delim) == 0) {
        out += "<" + std::string(tag) + ">" + s.substr(from, end - from) + "</" + std::string(tag) + ">";
        i = end + delim.size();
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Escaped first, so a text can never become markup; then bold, then italic.
std::string inlineMarkup(std::string_view line) { return pairs(pairs(esc(line), "**", "strong"), "*", "em"); }

// Splits at every bar, so "| a | b |" gives "", " a ", " b " and "", leaving "a" and "b" once the
// end pieces are dropped and each cell is trimmed.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = row.find('|', start);
    out.push_back(row.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // The pieces before the leading bar and after the trailing one.
  if (!out.empty()) out.erase(out.begin());
  if (!out.empty()) out.pop_back();
  for (auto& c : out) c = trim(c);
  return out;
}

// A divider is one or more dashes with an optional colon at either end: ":---:" and "-" qualify,
// ":" and "" do not.
bool dividerCell(const std::string& c) {
  std::string_view v = c;
  if (!v.empty() && v.front() == ':') v.remove_prefix(1);
  if (!v.empty() && v.back() == ':') v.remove_suffix(1);
  return !v.empty() && v.find_first_not_of('-') == std::string_view::npos;
}

// Replaces each "![[…]]" that closes on the same line with a notice in asterisk syntax, which
// inlineMarkup later turns into <em>. An opener with no close before the next newline is copied as
// is, and the search resumes after it.
std::string mapsMissing(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t at = text.find("![[", i);
    if (at == std::string_view::npos) break;
    size_t close = text.find("]]", at + 3);
    size_t nl = text.find('\n', at);
    if (close == std::string_view::npos || (nl != std::string_view::npos && nl < close)) {
      out += text.substr(i, at + 3 - i);
      i = at + 3;
      continue;
    }
    out += text.substr(i, at - i);
    out += "*The referenced map was not supplied.*";
    i = close + 2;
  }
  out += text.substr(i);
  return out;
}

}  // namespace

std::string formatMarkdown(std::string_view source) {
  std::vector<std::string> ls = lines(mapsMissing(source));
  std::string out;
  bool list = false;
  auto closeList = [&] {
    if (list) out += "</ul>";
    list = false;
  };
  for (size_t i = 0; i < ls.size(); ++i) {
    std::string l = trim(ls[i]);
    // A blank line ends any open list; consecutive "- " lines share one <ul>.
    if (l.empty()) {
      closeList();
      continue;
    }
    if (l.rfind("- ", 0) == 0) {
      if (!list) out += "<ul>";
      list = true;
      out += "<li>" + inlineMarkup(l.substr(2)) + "</li>";
      continue;
    }
    closeList();
    if (l[0] == '|') {
      std::vector<std::vector<std::string>> rows;
      // Takes the run of consecutive lines starting with a bar; --i steps back so the outer loop's
      // increment lands on the line that ended the run.
      for (; i < ls.size(); ++i) {
        std::string r = trim(ls[i]);
        if (r.empty() || r[0] != '|') break;
        rows.push_back(cells(r));
      }
      --i;
      // There is a header only when a second row exists and all its cells are dividers. The
      // divider row is then skipped and the body starts at row 2, otherwise at row 0, and <tbody>
      // is closed only if it was opened.
      bool header = rows.size() >= 2 && std::all_of(rows[1].begin(), rows[1].end(), dividerCell);
      out += "<div class=\"scroll\"><table>";
      for (size_t r = 0; r < rows.size(); ++r) {
        if (header && r == 1) continue;
        const char* cell = header && r == 0 ? "th" : "td";
        if (header && r == 0) out += "<thead>";
        if (r == (header ? 2u : 0u)) out += "<tbody>";
        out += "<tr>";
        for (auto& c : rows[r]) out += std::string("<") + cell + ">" + inlineMarkup(c) + "</" + cell + ">";
        out += "</tr>";
        if (header && r == 0) out += "</thead>";
      }
      if (rows.size() > (header ? 2u : 0u)) out += "</tbody>";
      out += "</table></div>";
      continue;
    }
    size_t hashes = l.find_first_not_of('#');
    // One to four hashes followed by a space make a heading; three and four both give h3, so "####
    // Notes" is an h3 and "#x" stays a paragraph.
    if (hashes >= 1 && hashes <= 4 && hashes < l.size() && l[hashes] == ' ') {
      int level = hashes >= 3 ? 3 : static_cast<int>(hashes);
      std::string tag = "h" + std::to_string(level);
      out += "<" + tag + ">" + inlineMarkup(l.substr(hashes + 1)) + "</" + tag + ">";
    } else if (l == "---") {
      out += "<div class=\"hr\"></div>";
    } else if (l[0] == '>') {
      // A quotation covers one line; its text after the '>' is trimmed.
      out += "<blockquote>" + inlineMarkup(trim(l.substr(1))) + "</blockquote>";
    } else {
      out += "<p>" + inlineMarkup(l) + "</p>";
    }
  }
  closeList();
  return out;
}

std::string paragraphsHtml(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (const auto& p : paragraphs) out += "<p>" + esc(p) + "</p>";
  return out;
}

// A block yields a heading when it has "h", otherwise a paragraph when it has "p"; blocks with
// neither add nothing, and input that is not an array gives empty output.
std::string blocksHtml(const Value& blocks) {
  std::string out;
  if (!blocks.is_array()) return out;
  for (const auto& b : blocks.get_array()) {
    if (const Value* h = member(b, "h")) out += "<h3>" + escValue(*h) + "</h3>";
    else if (const Value* p = member(b, "p")) out += "<p>" + escValue(*p) + "</p>";
  }
  return out;
}

// An empty blocks array and blank text both fall through, so a null record, such as corePage
// passes for a page it cannot find, yields the warning.
std::string referenceHTML(const Value& record) {
  if (const Value* blocks = member(record, "blocks"); blocks && blocks->is_array() && !blocks->get_array().empty())
    return blocksHtml(*blocks);
  std::string t = text(member(record, "text"));
  if (!trim(t).empty()) return formatMarkdown(t);
  return "<p class=\"warning\">No source description is installed for this entry. Add the approved text as a custom "
         "feature.</p>";
}

std::string readableOrigin(std::string_view species, std::string_view text) {
  std::vector<std::string> ls = lines(text);
  // Dragonborn replaces everything from the "Draconic Ancestors" line up to the line starting
  // "Breath Weapon." with a table built from dragonAncestries(); Elf and Tiefling replace their
  // lineage lists with fixed tables; other species only get the paragraph pass.
  if (species == "Dragonborn") {
    std::vector<std::vector<std::string>> rows;
    for (auto& d : dragonAncestries()) rows.push_back({d.name, d.damage});
    replaceBlock(ls, "Draconic Ancestors", {}, "Breath Weapon.", table({"Dragon", "Damage"}, rows));
  } else if (species == "Elf") {
    replaceBlock(ls, "Elven Lineages", {"Drow", "High Elf", "Wood Elf"}, "",
                 table({"Lineage", "Level 1", "Level 3", "Level 5"},
                       {{"Drow", "Darkvision 120 ft; Dancing Lights", "Faerie Fire", "Darkness"},
                        {"High Elf", "Prestidigitation; swap for a Wizard cantrip after a long rest", "Detect Magic", "Misty Step"},
                        {"Wood Elf", "Speed 35 ft; Druidcraft", "Longstrider", "Pass without Trace"}}));
  } else if (species == "Tiefling") {
    replaceBlock(ls, "Fiendish Legacies", {"Abyssal", "Chthonic", "Infernal"}, "",
                 table({"Legacy", "Resistance & cantrip", "Level 3", "Level 5"},
                       {{"Abyssal", "Poison; Poison Spray", "Ray of Sickness", "Hold Person"},
                        {"Chthonic", "Necrotic; Chill Touch", "False Life", "Ray of Enfeeblement"},
                        {"Infernal", "Fire; Fire Bolt", "Hellish Rebuke", "Darkness"}}));
  }
  // Paragraphs, with a trait name at the start of one becoming its heading.
  std::string out;
  std::vector<bool> used(std::size(kTraits), false);
  std::string para;
  auto flush = [&] {
    if (para.empty()) return;
    std::string body = para;
    para.clear();
    // The first trait in kTraits order that opens the paragraph as "<name>." wins; its name and
    // the spaces after it are removed from the body.
    for (size_t t = 0; t < std::size(kTraits); ++t) {
      std::string lead = std::string(kTraits[t]) + ".";
      if (used[t] || !startsWith(body, lead)) continue;
      used[t] = true;
      out += "<h3>" + esc(kTraits[t]) + "</h3>";
      body = body.substr(lead.size());
      while (!body.empty() && body[0] == ' ') body.erase(0, 1);
      break;
    }
    // A giant power with its timing in brackets becomes a bold line of its own.
    for (auto& g : giantAncestries()) {
      std::string open = std::string(g.power) + " (";
      if (startsWith(body, open)) {
        size_t close = body.find(')');
        if (close != std::string::npos) {
          out += "<p><strong>" + esc(body.substr(0, close + 1)) + "</strong></p>";
          body = body.substr(close + 1);
          if (!body.empty() && body[0] == '.') body.erase(0, 1);
          while (!body.empty() && body[0] == ' ') body.erase(0, 1);
        }
      }
    }
    if (!body.empty()) {
      std::string html = esc(body);
      // Escaping comes first, so only the joined line breaks become <br>; the search resumes at
      // the inserted tag, which holds no newline.
      for (size_t p = html.find('\n'); p != std::string::npos; p = html.find('\n', p)) html.replace(p, 1, "<br>");
      out += "<p>" + html + "</p>";
    }
  };
  for (auto& l : ls) {
    // Lines marked \x01 end the current paragraph and are emitted as they are; blank lines end it;
    // other lines join it with a newline.
    if (!l.empty() && l[0] == '\x01') {
      flush();
      out += l.substr(1);
    } else if (l.empty()) {
      flush();
    } else {
      para += (para.empty() ? "" : "\n") + l;
    }
  }
  flush();
  return out;
}

std::string coreFeatureCard(const Value& f, std::string_view classKey, std::string_view subclass, bool gunslingerBook) {
  std::string name = text(member(f, "name"));
  std::string level = formatNumber(num(member(f, "level"), 1));
  int page = static_cast<int>(num(member(f, "page")));
  std::string url = text(member(f, "url"));
  // A url without an http or https scheme is cleared, which also sends a core feature to the
  // markdown branch.
  if (!url.starts_with("https://") && !url.starts_with("http://")) url.clear();  // only web addresses become links
  auto pageButton = [](const char* action, int target, int shown) {
    return "<p><button type=\"button\" class=\"small ghost\" data-action=\"" + std::string(action) + "\" data-page=\"" +
           std::to_string(target) + "\">Original rules · p. " + std::to_string(shown) + "</button></p>";
  };
  std::string tag = "Level " + level;
  std::string body;
  if (gunslingerBook) {
    // Gunslinger text stays one escaped paragraph; the button opens PDF page `page` but shows page
    // − 3, the offset bookPage uses for printed pages, so PDF page 10 shows p. 7.
    body = "<p>" + esc(text(member(f, "text"))) + "</p>" + (page >= 1 ? pageButton("gs-page", page, page - 3) : "");
    if (!subclass.empty()) tag += " · " + std::string(subclass);
  } else if (!url.empty()) {
    tag += " · 5e legacy";
    body = "<p>" + esc(text(member(f, "text"))) + "</p><p><a" + std::string(" href=\"") + esc(url) +
           "\" target=\"_blank\" rel=\"noopener noreferrer\">Source reference</a></p>";
  } else {
    if (!subclass.empty()) tag += " · " + std::string(subclass);
    // Core text is read as markdown with a button to the same core page; when page is below 1, the
    // feature's note or a default reminder is shown.
    body = formatMarkdown(text(member(f, "text")));
    if (page >= 1) {
      body += pageButton("core-page", page, page);
    } else {
      std::string note = text(member(f, "note"));
      body += "<p class=\"small\">" +
              esc(note.empty() ? std::string("Summary written for this tool. Check the exact wording in your book.") : note) + "</p>";
    }
  }
  // The data-detail key identifies the card across redraws; the core key uses the formatted level,
  // which defaults to 1.
  std::string key = gunslingerBook ? "gs-" + name : "core-" + std::string(classKey) + "-" + level + "-" + name;
  return "<details class=\"feature-card\" data-detail=\"" + esc(key) + "\"><summary><strong>" + esc(name) +
         "</strong> <span class=\"small\">" + esc(tag) + "</span></summary>" + body + "</details>";
}

}  // namespace hm
