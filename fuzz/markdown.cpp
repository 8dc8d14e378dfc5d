// The rules-text reader over any text a record or dataset may hold: whatever comes in, the only
// markup that comes out is the reader's own tags, and every quote and ampersand is escaped.
#include "fuzz/common.hpp"
#include "sheet/ui/reader.hpp"

namespace {

constexpr std::string_view kTags[] = {
    "<p>", "</p>", "<h1>", "</h1>", "<h2>", "</h2>", "<h3>", "</h3>", "<ul>", "</ul>", "<li>", "</li>", "<strong>",
    "</strong>", "<em>", "</em>", "<blockquote>", "</blockquote>", "<div class=\"hr\"></div>",
    "<div class=\"scroll\"><table>", "</table></div>", "<thead>", "</thead>", "<tbody>", "</tbody>", "<tr>",
    "</tr>", "<th>", "</th>", "<td>", "</td>"};

size_t tagAt(std::string_view html, size_t i) {
  for (auto t : kTags)
    if (html.substr(i, t.size()) == t) return t.size();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string html = hm::formatMarkdown(text);
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      size_t len = tagAt(html, i);
      if (!len) hm::fuzz::fail("markdown: foreign markup at " + std::to_string(i) + ": " + html.substr(i, 40));
      i += len;
      continue;
    }
    if (html[i] == '>' || html[i] == '"') hm::fuzz::fail("markdown: unescaped character in " + html.substr(i, 40));
    ++i;
  }
  return 0;
}
