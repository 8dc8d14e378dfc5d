// The editor of one custom spell: its facts, its own uses and how they come back.
#include <utility>

#include "sheet/ui/casting.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Builds the school select for one spell entry. The empty value is offered as "Not recorded", and
// the entry's current school is marked selected. A school that matches neither the empty value nor
// any of the eight listed gets one extra selected option, so drawing and saving the form keeps it
// unchanged.
std::string schoolSelect(const Value& entry) {
  std::string cur = text(member(entry, "school"));
  std::string out = "<label class=\"field\"><span>School</span><select data-edit=\"school\">";
  Options o{{"", "Not recorded"}};
  for (auto s : {"Abjuration", "Conjuration", "Divination", "Enchantment", "Evocation", "Illusion", "Necromancy", "Transmutation"})
    o.emplace_back(s, s);
  bool found = false;
  for (auto& [v, l] : o) {
    // found latches true as soon as any option's value equals the current school, including the
    // empty value.
    found = found || v == cur;
    out += "<option" + attr("value", v) + (v == cur ? " selected" : "") + ">" + esc(l) + "</option>";
  }
  if (!found) out += "<option" + attr("value", cur) + " selected>" + esc(cur) + "</option>";
  return out + "</select></label>";
}

}  // namespace

// Each control names the entry key it edits in its data-edit attribute, and its shown value is
// read from that same key of s.
std::string customSpellEditor(App&, const Value& s) {
  // extra is appended unescaped inside the input tag; the callers below pass only fixed min/max
  // limits through it.
  auto textField = [&](const char* label, const char* key, const char* type = "text", std::string extra = "") {
    return "<label class=\"field\"><span>" + std::string(label) + "</span><input" + attr("type", type) + attr("data-edit", key) +
           attr("value", text(member(s, key))) + extra + "></label>";
  };
  auto box = [&](const char* label, const char* key) {
    return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-edit", key) + (truthy(member(s, key)) ? " checked" : "") +
           "><span>" + std::string(label) + "</span></label>";
  };
  // Recovery falls back to "long" when the entry has none. A stored value other than long, short
  // or manual leaves no option marked selected.
  std::string rec(str(member(s, "recovery"), "long"));
  std::string recovery = "<label class=\"field\"><span>Recovery</span><select data-edit=\"recovery\">";
  for (auto [v, l] : {std::pair{"long", "Long rest"}, std::pair{"short", "Short or long rest"}, std::pair{"manual", "Manual only"}})
    recovery += "<option" + attr("value", v) + (rec == v ? " selected" : "") + ">" + l + "</option>";
  recovery += "</select></label>";
  return "<div class=\"form-grid\">" + textField("Spell / cantrip name", "name") +
         textField("Spell level (0 = cantrip)", "level", "number", " min=\"0\" max=\"9\"") + schoolSelect(s) +
         textField("Casting time", "time") + textField("Range", "range") + textField("Components (V, S, M)", "components") +
         textField("Duration", "duration") + textField("Source / edition", "source") +
         textField("Uses of its own, without a slot (0 = none)", "max", "number", " min=\"0\" max=\"100\"") + recovery +
         box("Concentration", "concentration") + box("Ritual", "ritual") +
         "</div><label class=\"field area\"><span>Spell text, components and damage</span><textarea data-edit=\"text\">" +
         esc(text(member(s, "text"))) + "</textarea></label>";
}

}  // namespace hm
