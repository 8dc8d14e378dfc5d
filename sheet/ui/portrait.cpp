// The portrait panel of the Character page: the picture and its upload and remove buttons.
#include "sheet/app/app.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

std::string portraitPanel(App& app) {
  auto& s = app.store;
  std::string portrait = "<div class=\"portrait-row\">";
  std::string pic(str(s.get("portrait")));
  if (!pic.empty()) portrait += "<img class=\"portrait\" alt=\"Portrait\"" + attr("src", pic) + ">";
  portrait += btn("Upload portrait", "portrait");
  if (!pic.empty()) portrait += btn("Remove portrait", "remove-portrait", "", "ghost");
  portrait += "</div>";
  return panel("Portrait", portrait);
}

}  // namespace hm
