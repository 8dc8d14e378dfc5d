// The campaign's additions to the free rules: the Artificer class, entered once at start-up.
#include "sheet/content/datasets.hpp"

namespace hm {

void campaignAdditions(Datasets& d) {
  auto& classes = d.CORE2024.as_object()["classes"].as_object();
  if (!classes.contains("artificer")) classes["artificer"] = d.CAMPAIGN.at("artificer");
}

}  // namespace hm
