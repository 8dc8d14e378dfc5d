/*
 * Draws the Artificer's Replicate Magic Item plans in three places: a Class page panel, a workshop
 * card and a summary row at the table. It also draws the Artificer progression table. Each view
 * finds the Artificer row with artificerRow, reads the plans with artificerPlans and takes its
 * figures from planCounts, so all three show the same numbers. registerArtificer sends adding,
 * editing and saving through the shared record editor under the list key kList, to openNew,
 * editorAt and save. The workshop's Made checkboxes write straight to each plan's field, and a
 * registered field rule coerces whatever they write.
 */
#include "sheet/ui/panels/artificer.hpp"

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/features/artificer.hpp"
#include "sheet/ui/cards.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

constexpr const char* kList = kArtificerPlanList;

std::string planName(const Value& plan) { return text(member(plan, "name")); }

std::string addPlanButton(const Value& record) {
  std::string attrs = attr("data-list", kList).substr(1);
  // Once the list holds kMaxArtificerPlans entries, the button is still drawn but disabled, and
  // its title gives the reason.
  if (artificerPlans(record).size() >= kMaxArtificerPlans) attrs += " disabled" + attr("title", planListFullText());
  return btn("+ Plan", "add-record", attrs, "ghost small");
}

std::string editButton(size_t i) {
  return btn("Edit", "edit-record", (attr("data-list", kList) + attr("data-i", std::to_string(i))).substr(1), "ghost small");
}

std::string countsLine(const PlanCounts& n) {
  return "Plans known " + std::to_string(n.known) + " of " + std::to_string(n.plans) + ". Items made " +
         std::to_string(n.made) + " of " + std::to_string(n.items) + ".";
}

// ---- the record editor ----

std::string textInput(std::string_view label, std::string_view key, const Value& entry) {
  // Each input carries its member name in data-edit and starts with that member of the entry being
  // edited.
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-edit", key) +
         attr("value", text(member(entry, key))) + "></label>";
}

std::string checkBox(std::string_view label, std::string_view key, const Value& entry) {
  // The checked state comes from planFlag rather than from the raw member.
  return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-edit", key) + (planFlag(entry, key) ? " checked" : "") +
         "><span>" + esc(label) + "</span></label>";
}

std::string editorBody(App&, const Value& entry) {
  return "<div class=\"form-grid\">" + textInput("Magic item", "name", entry) +
         checkBox("Made, and counts towards your items", "made", entry) + checkBox("Needs attunement", "attune", entry) +
         textInput("Who holds it", "holder", entry) + "</div><label class=\"field area\"><span>What it does</span><textarea" +
         attr("data-edit", "notes") + ">" + esc(text(member(entry, "notes"))) + "</textarea></label>";
}

void openNew(App& app) {
  // checkPlanRoom runs against the record before the editor opens; nullopt opens the editor for a
  // new entry instead of an existing index.
  checkPlanRoom(app.store.S);
  app.editor(kList, std::nullopt);
}

// Saves the editor's plan; the rules put it in the shape the import checks accept.
void save(App& app) {
  // Order matters here. The plan is normalised and checked before the record changes. remember is
  // called before storePlan writes at the editor's index. commit comes only after the dialog has
  // closed.
  auto& ed = *app.EDIT;
  normalisePlan(ed.value);
  checkPlanStore(app.store.S, ed.index);
  app.store.remember();
  storePlan(app.store.S, ed.index, ed.value);
  app.closeDialog();
  app.store.commit();
}

}  // namespace

std::string artificerPlansPanel(App& app, const Ctx& c, const ClassRow& focused) {
  const ClassRow* r = artificerRow(c);
  // Returns nothing unless the Artificer row is the focused row, so a multiclass Class page shows
  // this panel only under the Artificer.
  if (!r || r->id != focused.id) return "";
  PlanCounts n = planCounts(c, *r);
  std::string body = "<p>Plans known <strong>" + std::to_string(n.known) + " of " + std::to_string(n.plans) +
                     "</strong>. Items made <strong>" + std::to_string(n.made) + " of " + std::to_string(n.items) +
                     "</strong>. Make or remake items when you finish a Long Rest. Take the list of eligible items from the book.</p>";
  // Counts over the limit are only flagged; they are not blocked.
  if (n.known > n.plans) body += "<p class=\"warning\">You have more plans recorded than your level allows.</p>";
  if (n.made > n.items) body += "<p class=\"warning\">You have more items made than your level allows.</p>";
  const Array& plans = artificerPlans(c.R);
  for (size_t i = 0; i < plans.size(); ++i) {
    const Value& p = plans[i];
    std::string name = planName(p), holder = text(member(p, "holder")), notes = text(member(p, "notes"));
    // A made plan names its holder when one is set; the attunement note is added whether the plan
    // is made or not.
    std::string state = planFlag(p, "made") ? "Made" + (holder.empty() ? std::string() : " · held by " + holder)
                                         : std::string("Plan known, not made");
    if (planFlag(p, "attune")) state += " · needs attunement";
    body += "<article class=\"chronicle-card artificer-plan\"><div class=\"panel-head\"><h3>" +
            esc(name.empty() ? std::string("Unnamed plan") : name) + "</h3>" + editButton(i) + "</div><p class=\"small\">" +
            esc(state) + "</p>" + (notes.empty() ? "" : "<p class=\"keep-lines\">" + esc(notes) + "</p>") + "</article>";
  }
  // The empty-state block appears only when the list has no entries.
  if (plans.empty()) body += empty("No plans recorded", "Add each plan you know, then tick the ones you have made.");
  return panel("Replicate Magic Item", body, addPlanButton(app.store.S));
}

std::string guildWorkshop(App& app) {
  const Ctx& c = app.ctx();
  const ClassRow* r = artificerRow(c);
  // Without an Artificer row the body is empty, and the provider in registerArtificer then adds no
  // card.
  if (!r) return "";
  PlanCounts n = planCounts(c, *r);
  std::string body = "<p>" + countsLine(n) + " Make or remake items when you finish a Long Rest.</p>";
  const Array& plans = artificerPlans(c.R);
  if (plans.empty()) {
    body += "<p class=\"small\">No plans recorded yet. Add each plan you know.</p>";
  } else {
    body += "<ul class=\"workshop-plans\">";
    for (size_t i = 0; i < plans.size(); ++i) {
      const Value& p = plans[i];
      std::string name = planName(p), holder = text(member(p, "holder"));
      if (name.empty()) name = "Unnamed plan";
      std::string facts;
      if (planFlag(p, "attune")) facts = "Needs attunement";
      if (!holder.empty()) facts += (facts.empty() ? "" : " · ") + ("Held by " + holder);
      // The Made box writes straight to the record path kList.i.made, bypassing the editor; the
      // field rule registered below keeps that value a flag.
      body += "<li class=\"class-row\"><label class=\"check\"><input type=\"checkbox\"" +
              attr("data-field", std::string(kList) + "." + std::to_string(i) + ".made") + attr("aria-label", name + " made") +
              (planFlag(p, "made") ? " checked" : "") + "><span>Made</span></label><div><strong>" + esc(name) + "</strong>" +
              (facts.empty() ? "" : "<p class=\"small\">" + esc(facts) + "</p>") + "</div>" + editButton(i) + "</li>";
    }
    body += "</ul>";
  }
  return body + "<div class=\"card-actions\">" + addPlanButton(app.store.S) + "</div>";
}

std::string replicateMagicItemRow(const Ctx& c) {
  const ClassRow* r = artificerRow(c);
  if (!r) return "";
  PlanCounts n = planCounts(c, *r);
  return "<div class=\"action-group\"><strong>Replicate Magic Item</strong><span class=\"value\">" + std::to_string(n.made) +
         " of " + std::to_string(n.items) + " made</span><p class=\"small\">Plans known: " + std::to_string(n.known) + " of " +
         std::to_string(n.plans) + ". Listed in the workshop below.</p></div>";
}

std::string classProgressionPanel(const Ctx& c, const ClassRow& r) {
  if (r.key != "artificer") return "";
  const Value* classes = member(c.D.CORE2024, "classes");
  const Value* cls = classes ? member(*classes, r.key) : nullptr;
  const Value* table = cls ? member(*cls, "table") : nullptr;
  if (!table || !table->is_array() || table->get_array().empty()) return "";
  // Columns in the table's own order after the level and its features; the slots are on the
  // Spellbook page already.
  auto shown = [](std::string_view k) {
    // Level and features are dropped here because they get the fixed first two columns. Any
    // single-character key from 1 to 9 is dropped too. All other keys keep the order of the first
    // row.
    return k != "level" && k != "features" && !(k.size() == 1 && k[0] >= '1' && k[0] <= '9');
  };
  std::vector<std::string> keys;
  for (const auto& kv : table->get_array().front().get_object())
    if (shown(kv.key())) keys.emplace_back(kv.key());
  std::string out = "<div class=\"table-scroll\"><table class=\"reader-table progression\"><thead><tr><th scope=\"col\">Level</th>"
                    "<th scope=\"col\">Features</th>";
  for (auto& k : keys) out += "<th scope=\"col\">" + esc(k) + "</th>";
  out += "</tr></thead><tbody>";
  for (const auto& row : table->get_array()) {
    // The row whose level, cut to an int, equals the class row's level is the one marked as
    // current.
    bool now = static_cast<int>(num(member(row, "level"))) == r.level;
    // The current level is marked for assistive technology and in bold where no style reaches it.
    auto cell = [&](const std::string& v) { return "<td>" + (now ? "<strong>" + esc(v) + "</strong>" : esc(v)) + "</td>"; };
    out += std::string(now ? "<tr class=\"now\" aria-current=\"true\">" : "<tr>") + cell(text(member(row, "level"))) +
           cell(text(member(row, "features")));
    for (auto& k : keys) out += cell(text(member(row, k)));
    out += "</tr>";
  }
  return panel("Progression", out + "</tbody></table></div>");
}

void registerArtificer(App& app) {
  app.editors[kList] = EditorDef{"record", editorBody};
  // The provider list lives as long as the program; every App shares it.
  static const bool provided = [] {
    // The static initializer adds this provider once per program. The card goes to the front of
    // the card list as it stands when the provider runs.
    cardProviders().push_back([](App& a, std::vector<Card>& cards) {
      std::string body = guildWorkshop(a);
      if (!body.empty()) cards.insert(cards.begin(), Card{"gh-workshop", "Artificer workshop", body, ""});
    });
    return true;
  }();
  (void)provided;
  app.dispatch.add({"artificer-plans", Slot::Growth,
                    [](const Event& e, App& a) {
                      // Claims editor-save only while the open editor belongs to the plan list,
                      // and claims add or edit only when the event names that list.
                      if (e.action == "editor-save") return a.EDIT && a.EDIT->list == kList;
                      return (e.action == "add-record" || e.action == "edit-record") && e.get("list") == kList;
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "editor-save") save(a);
                      else if (e.action == "add-record") openNew(a);
                      else a.editorAt(kList, e);
                    },
                    "That action could not be completed."});
  // A plan's flags stay true or false and its texts stay text, whatever control writes them; the
  // list and its entries are only replaced through the editor.
  app.fieldRules.push_back({[](std::string_view p) { return isPlanPath(p); },
                            [](App&, std::string_view path, Value v, bool&) -> Value { return planFieldValue(path, std::move(v)); }});
}

}  // namespace hm
