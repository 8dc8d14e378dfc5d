// Small builders of page markup. Every record text passes through esc.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

class Store;
class App;

using Options = std::vector<std::pair<std::string, std::string>>;  // value, label (in order)

// The button text is inserted as markup: callers escape record texts in it.
std::string btn(std::string_view textHtml, std::string_view action, std::string_view attrs = "",
                std::string_view cls = "");
std::string field(const Store& s, std::string_view label, std::string_view path, std::string_view type = "text",
                  std::string_view attrs = "");
std::string area(const Store& s, std::string_view label, std::string_view path, std::string_view attrs = "");
std::string check(const Store& s, std::string_view label, std::string_view path);
std::string select(const Store& s, std::string_view label, std::string_view path, const Options& options);
// The same for a value the caller read; a current value the options lack stays offered and chosen.
std::string selectWith(std::string_view label, std::string_view path, const std::string& current, const Options& options);
std::string panel(std::string_view title, std::string_view body, std::string_view actions = "");
std::string heading(std::string_view title, std::string_view subtitle, std::string_view actions = "");
std::string empty(std::string_view title, std::string_view text);
// An attribute pair with an escaped value: attr("data-id", id) gives ` data-id="..."`.
std::string attr(std::string_view name, std::string_view value);

// A list the player narrows by typing: the entries stay in the markup and the page hides those
// that do not match at once, without a redraw. The query of each list key is kept per window and
// per character (never saved), so a redraw draws the same narrowing.
struct LiveEntry {
  std::string search;  // the entry's fields joined by spaces
  std::string html;    // its markup, inside the list item
  std::string cls;     // classes of the list item
};
std::string liveFilterList(App& app, std::string_view key, std::string_view noun, const std::vector<LiveEntry>& entries);
std::string liveQuery(App& app, std::string_view key);
void setLiveQuery(App& app, std::string_view key, std::string_view query);
// Whether an entry's search text holds the query (trimmed; letter case ignored).
bool liveMatches(std::string_view search, std::string_view query);

// Gives every <details> without a data-detail a key from its summary, so it stays open across renders.
std::string stableDetails(std::string_view markup, std::string_view pageKey);

}  // namespace hm
