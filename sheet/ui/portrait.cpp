// The portrait panel of the Character page: the picture and its upload and remove buttons. The
// markup names the picture by number; the platform shows the image it made for that number, so
// the data URL (up to 4 MB) does not travel with every render.
#include "sheet/app/app.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

std::string portraitPanel(App& app) {
  auto& s = app.store;
  std::string portrait = "<div class=\"portrait-row\">";
  std::uint64_t pic = s.portraitOnPage();
  if (pic) portrait += "<img class=\"portrait\" alt=\"Portrait\"" + attr("data-portrait", std::to_string(pic)) + ">";
  portrait += btn("Upload portrait", "portrait");
  if (pic) portrait += btn("Remove portrait", "remove-portrait", "", "ghost");
  portrait += "</div>";
  return panel("Portrait", portrait);
}

}  // namespace hm
