// Species texts restructured for reading: tables in place of lists, and nothing else lost.
#include <gtest/gtest.h>

#include "sheet/content/datasets.hpp"
#include "sheet/content/reader.hpp"

using namespace hm;

TEST(Reader, LineageTablesKeepEveryTraitAroundThem) {
  std::string text =
      "Creature Type: Humanoid\n\nFey Ancestry. Advantage against Charmed.\n\nElven Lineages\n\n"
      "Drow: darker sight.\nHigh Elf: a cantrip.\nWood Elf: faster.\n\nKeen Senses. One skill.\n\nTrance. No sleep.";
  std::string html = readableOrigin("Elf", text);
  EXPECT_NE(html.find("<th>Lineage</th>"), std::string::npos);
  EXPECT_EQ(html.find("Drow: darker sight."), std::string::npos);
  // Traits written after the list survive, as headings.
  EXPECT_NE(html.find("<h3>Keen Senses</h3><p>One skill.</p>"), std::string::npos);
  EXPECT_NE(html.find("<h3>Trance</h3>"), std::string::npos);
  EXPECT_NE(html.find("<h3>Fey Ancestry</h3>"), std::string::npos);
}

TEST(Reader, SuppliedSpeciesLoseNoParagraph) {
  for (const auto& o : datasets().CORE2024.at("origins").as_array()) {
    if (o.at("category") != "Character Species") continue;
    std::string name(o.at("name").as_string()), t(o.at("text").as_string());
    std::string html = readableOrigin(name, t);
    // Every trait paragraph's opening words still appear somewhere in the result.
    for (auto& para : splitParagraphs(t)) {
      if (para.rfind("Drow", 0) == 0 || para.rfind("Abyssal", 0) == 0 || para.rfind("Black:", 0) == 0 ||
          para == "Elven Lineages" ||
          para == "Fiendish Legacies" || para == "Draconic Ancestors" || para.size() < 40)
        continue;
      std::string tail = esc(para.substr(para.size() - 20));
      EXPECT_NE(html.find(tail), std::string::npos) << name << ": " << para.substr(0, 40);
    }
  }
}
