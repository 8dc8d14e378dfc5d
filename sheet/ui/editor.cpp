// The entry editor's dialog (the general form for lists without an editor of their own) and the
// dialog of a stored character that could not be restored.
#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

// Opens the form for one entry of a store list. With an index it works on a copy of that entry;
// without one it starts from entryTemplate. The copy, the list and the index go into EDIT, where
// the save and delete actions find them after the dialog is open.
void App::editor(const std::string& list, std::optional<size_t> index) {
  Value entry;
  if (index) {
    const Value* l = store.get(list);
    // A missing list, a value that is not an array, or an index past the end opens nothing at all.
    if (!l || !l->is_array() || *index >= l->get_array().size()) return;
    entry = l->get_array()[*index];
  } else {
    entry = entryTemplate(list, store.S, platform);
  }
  auto it = editors.find(list);
  // The noun forms the title, e.g. list "spells" with an index gives "Edit spell". A registered
  // editor's non-empty noun replaces it.
  std::string noun = list == "inventory" ? "item" : list == "attacks" ? "attack" : list == "effects" ? "feature or effect"
                     : list == "spells" ? "spell" : list == "journal" ? "journal entry" : "record";
  if (it != editors.end() && !it->second.noun.empty()) noun = it->second.noun;
  std::string body;
  // A registered body builder (e.g. featureEditor for "effects") replaces the generic form
  // entirely.
  if (it != editors.end() && it->second.body) {
    body = it->second.body(*this, entry);
  } else {
    // Plain text fields of the entry, in its own order.
    body = "<div class=\"form-grid\">";
    // Only string members get a field, so numbers, flags and nested values of the entry cannot be
    // changed through this fallback form.
    for (const auto& kv : entry.get_object()) {
      if (kv.key() == "id" || !kv.value().is_string()) continue;
      std::string k(kv.key());
      std::string label = k;
      // Only the first letter is raised, so "notes" is labelled "Notes".
      label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
      // "notes" and "text" get a multi-line textarea. data-edit names the member each field writes
      // back.
      if (k == "notes" || k == "text")
        body += "<label class=\"field area\"><span>" + esc(label) + "</span><textarea" + attr("data-edit", k) + ">" +
                esc(std::string_view(kv.value().get_string())) + "</textarea></label>";
      else
        body += "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-edit", k) +
                attr("value", kv.value().get_string()) + "></label>";
    }
    body += "</div>";
  }
  body += "<div class=\"dialog-actions\">" + btn("Save changes", "editor-save", "", "primary");
  // A new entry has no index yet, so only existing entries can be deleted.
  if (index) body += btn("Delete", "editor-delete", "", "danger");
  body += "</div>";
  openDialog((index ? "Edit " : "Add ") + noun, body);
  EDIT = EditorState{list, index, std::move(entry)};
}

// Offers the "load" and "new" actions as the only ways forward.
void openRestoreFailed(App& app) {
  app.openDialog("Could not restore your character",
             "<p>The copy stored on this device could not be read. It has been left untouched rather than "
             "overwritten.</p><p class=\"small\">Load your last saved JSON, or start a new character.</p>"
             "<div class=\"dialog-actions\">" +
                 btn("Load JSON", "load", "", "primary") + btn("New character", "new") + "</div>");
}

}  // namespace hm
