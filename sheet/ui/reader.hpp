// Readers of supplied rules text drawn as markup: the notes dialect, dataset readings, feature cards
// and species texts restructured into headings and tables.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

// The small markdown dialect every rules text and player note is read through: headings, tables,
// lists, quotations, rules, bold and italic. Everything is escaped first, so no text becomes markup.
std::string formatMarkdown(std::string_view text);
// Paragraphs escaped and wrapped in <p>.
std::string paragraphsHtml(const std::vector<std::string>& paragraphs);
// A reading's blocks ({"h": heading} or {"p": paragraph}, as the content completes them) as markup.
std::string blocksHtml(const Value& blocks);
// A dataset record's reading: its blocks, else its text through the renderer, else a notice.
std::string referenceHTML(const Value& record);

// A class or subclass feature as a folding card keyed "core-<class>-<level>-<name>" (or "gs-<name>"
// for a feature of the Gunslinger book), so it keeps its open state across redraws: its text, and
// the button to the rules page the feature points at, or the summary note when it has no page.
std::string coreFeatureCard(const Value& feature, std::string_view classKey, std::string_view subclass,
                            bool gunslingerBook = false);

// The species text as markup: lineage and ancestry lists become tables, trait names headings.
std::string readableOrigin(std::string_view species, std::string_view text);

}  // namespace hm
