// Feats and fighting styles the rules registry refers to but the supplied origin list lacks.
#pragma once

namespace hm {

struct Datasets;

// Appends each missing feat to CORE2024.origins; an origin already carrying the name is kept as it is.
void addStartFeats(Datasets& d);

}  // namespace hm
