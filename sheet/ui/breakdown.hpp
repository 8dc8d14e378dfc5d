// Breakdowns: any number opens into the lines that make it, and the source audit lists every
// rule the character has with whether it counts now.
#pragma once
#include <string>
#include <vector>

#include "sheet/rules/derive.hpp"

namespace hm {

class App;

// A table of breakdown lines: marker, name, "<source> · <target>", reason, value.
std::string contributionTable(const std::vector<Line>& lines);
// A number the player can open: a button carrying v8-stat and the stat key.
std::string statButton(std::string_view key, std::string_view shown, std::string_view cls = "stat-value");
void explainStat(App& app, const std::string& key);
void sourceAudit(App& app);
// Signed for modifiers and bonuses, plain for scores and totals.
bool signedStat(std::string_view key);
std::string statText(std::string_view key, double value);

}  // namespace hm
