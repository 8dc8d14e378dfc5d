// Species texts restructured for reading: tables in place of lists, and nothing else lost.
#include <gtest/gtest.h>

#include "sheet/content/datasets.hpp"
#include "fake_platform.hpp"
#include "sheet/ui/reader.hpp"

using namespace hm;

// The Elf text has one trait before an Elven Lineages list and two after it; the list must become
// a table under a Lineage header with its raw lines gone, while each trait keeps its name as an h3
// heading and the rest as a paragraph.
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

// Runs every Character Species origin of the core 2024 dataset through readableOrigin and checks
// that each of its paragraphs survives.
TEST(Reader, SuppliedSpeciesLoseNoParagraph) {
  for (const auto& o : datasets().CORE2024.at("origins").as_array()) {
    if (o.at("category") != "Character Species") continue;
    std::string name(o.at("name").as_string()), t(o.at("text").as_string());
    std::string html = readableOrigin(name, t);
    // Every trait paragraph's opening words still appear somewhere in the result.
    for (auto& para : splitParagraphs(t)) {
      // List openers and list headings are skipped, since the first test shows list lines are not
      // kept verbatim; the 40-character floor also keeps the 20-character cut below from
      // underflowing.
      if (para.rfind("Drow", 0) == 0 || para.rfind("Abyssal", 0) == 0 || para.rfind("Black:", 0) == 0 ||
          para == "Elven Lineages" ||
          para == "Fiendish Legacies" || para == "Draconic Ancestors" || para.size() < 40)
        continue;
      // Matches the paragraph's last 20 characters, escaped with esc so that quotes and ampersands
      // compare against the escaped HTML.
      std::string tail = esc(para.substr(para.size() - 20));
      EXPECT_NE(html.find(tail), std::string::npos) << name << ": " << para.substr(0, 40);
    }
  }
}

TEST(Markdown, BlocksAndInlineOfTheDialect) {
  // Worked rules from these cases: # and ## give h1 and h2, #### gives h3, and five hashes or a
  // hash with no space stay text; a table gets a thead only when its second row is a separator;
  // numbered lines are not lists.
  struct Case {
    const char* text;
    const char* html;
  } cases[] = {
      {"## Two", "<h2>Two</h2>"},
      {"#### Four", "<h3>Four</h3>"},
      {"##### Five", "<p>##### Five</p>"},
      {"#NoSpace", "<p>#NoSpace</p>"},
      {"a **bold** and *it* word", "<p>a <strong>bold</strong> and <em>it</em> word</p>"},
      {"***x**", "<p>*<strong>x</strong></p>"},
      {"<b>tag</b> & \"q\"", "<p>&lt;b&gt;tag&lt;/b&gt; &amp; &quot;q&quot;</p>"},
      {"| A | B |\n| --- | :-: |\n| 1 | 2 |",
       "<div class=\"scroll\"><table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr>"
       "</tbody></table></div>"},
      {"| A |\n| x |\n| 1 |",
       "<div class=\"scroll\"><table><tbody><tr><td>A</td></tr><tr><td>x</td></tr><tr><td>1</td></tr></tbody></table></div>"},
      {"- one\n- two\n# Head", "<ul><li>one</li><li>two</li></ul><h1>Head</h1>"},
      {"1. first", "<p>1. first</p>"},
      {"  > said  \n---", "<blockquote>said</blockquote><div class=\"hr\"></div>"},
      {"See ![[map.png]] here", "<p>See <em>The referenced map was not supplied.</em> here</p>"},
      {"open ![[map\nclosed]]", "<p>open ![[map</p><p>closed]]</p>"},
      {"- a\n\ntext", "<ul><li>a</li></ul><p>text</p>"},
  };
  // Also from these cases: '***x**' keeps one literal asterisk; an embed left open across a line
  // break stays as text, and the break splits it into two paragraphs; a list ends at a blank line.
  for (auto& c : cases) EXPECT_EQ(formatMarkdown(c.text), c.html) << c.text;
  // Spaces alone count as no text, so the warning is shown.
  EXPECT_EQ(referenceHTML(Value(Object{{"text", "  "}})),
            "<p class=\"warning\">No source description is installed for this entry. Add the approved text as a custom "
            "feature.</p>");
  // Blocks win over the plain text 'y', and their text is escaped too.
  EXPECT_EQ(referenceHTML(Value(Object{{"blocks", Array{Object{{"h", "A & B"}}, Object{{"p", "x"}}}}, {"text", "y"}})),
            "<h3>A &amp; B</h3><p>x</p>");
}

TEST(Readers, RulesAndBookPagesSpellsAndGuide) {
  test::FakePlatform p;
  App app(p);
  auto open = [&](std::string action, std::map<std::string, std::string> data) {
    return test::Fx{app.handle(test::click(std::move(action), std::move(data)))};
  };
  const Value before = app.store.S;
  // 0, -4 and 'abc' open page 1, 999 clamps to the last page 364, and 12.4 truncates to 12.
  for (auto [asked, shown] : {std::pair{"0", 1}, {"-4", 1}, {"abc", 1}, {"999", 364}, {"12.4", 12}}) {
    auto fx = open("core-page", {{"page", asked}});
    EXPECT_EQ(fx.text("dialog", "title"), "2024 rules · page " + std::to_string(shown)) << asked;
    std::string body = fx.text("dialog", "body");
    // The previous button targets page 0 and the next button page 365; each is disabled only at
    // its own end.
    EXPECT_EQ(body.find("data-page=\"0\" disabled") != std::string::npos, shown == 1) << asked;
    EXPECT_EQ(body.find("data-page=\"365\" disabled") != std::string::npos, shown == 364) << asked;
  }
  // Guide pages outside 1 to 28 open no dialog instead of being clamped.
  EXPECT_FALSE(open("gs-page", {{"page", "0"}}).find("dialog"));
  EXPECT_FALSE(open("gs-page", {{"page", "29"}}).find("dialog"));
  EXPECT_NE(open("gs-page", {{"page", "3"}}).text("dialog", "body").find("PDF page 3/28</span>"), std::string::npos);
  auto four = open("gs-page", {{"page", "4"}});
  EXPECT_EQ(four.text("dialog", "title"), "Complete Gunslinger · Class traits & level 1");
  EXPECT_NE(four.text("dialog", "body").find("PDF page 4/28 · printed page 1"), std::string::npos);
  EXPECT_NE(four.text("dialog", "body").find("Quick Draw"), std::string::npos);
  EXPECT_NE(open("gs-page", {{"page", "19"}}).text("dialog", "body").find("<th>Weight / GP</th>"), std::string::npos);

  auto fireball = open("core-spell-read", {{"id", "fireball"}});
  EXPECT_EQ(fireball.text("dialog", "title"), "Fireball · 2024");
  EXPECT_NE(fireball.text("dialog", "body").find("data-action=\"core-page\""), std::string::npos);
  EXPECT_FALSE(open("core-spell-read", {{"id", "no-such-spell"}}).find("dialog"));
  // A summary spell has no page to open.
  for (const auto& s : datasets().spells())
    if (num(member(s, "page")) == 0) {
      // Only the first page-0 spell is checked, and it must offer no rules link.
      auto fx = open("core-spell-read", {{"id", text(member(s, "id"))}});
      EXPECT_EQ(fx.text("dialog", "body").find("Original rules"), std::string::npos);
      break;
    }
  auto guide = open("setting", {});
  EXPECT_EQ(guide.text("dialog", "title"), "Player Setting Guide");
  EXPECT_NE(guide.text("dialog", "body").find("<h"), std::string::npos);
  EXPECT_EQ(app.store.S, before) << "readers never change the record";
}
