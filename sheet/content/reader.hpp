// Readers of supplied rules text: species texts restructured into headings and tables.
#pragma once
#include <string>
#include <string_view>

namespace hm {

// The species text as markup: lineage and ancestry lists become tables, trait names headings.
std::string readableOrigin(std::string_view species, std::string_view text);

}  // namespace hm
