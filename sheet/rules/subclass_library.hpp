// The subclass library of a record (`subclassLibrary`): the player's own subclass definitions,
// reusable templates and which class row each definition is assigned to; their validation (also an
// import step), and the changes the subclass editor makes to its working copy and, on saving, to
// the record.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"
#include "sheet/record/platform.hpp"

namespace hm {

// Validation: throws a Refusal reading path + ": expected " + expectation + ".".
void validateSubclassDefinition(const Value& def, const std::string& path);
void validateSubclassLibrary(const Value& record);

// Removes a definition and every assignment naming it; the rows lose the definition's name.
void removeSubclassDefinition(Value& record, std::string_view id);
// Whether the record's library holds a definition with that id.
bool hasSubclassDefinition(const Value& record, std::string_view id);

// The record with the definition stored (replacing the one of the same id), the templates kept
// and the definition assigned to the row, whose subclass takes its name. Throws Refusal when the
// definition or the library is not valid or the row is gone.
Value withSubclassDefinition(const Value& record, const std::string& row, const Value& def, const Array& templates);

// ---- the editor's working copy of one definition ----

// A new definition for a class, without features.
Value blankSubclassDefinition(Platform& p, const std::string& classKey);
// The definition's features, made an empty list when missing.
Array& featuresOf(Value& def);
// One typed field of the working copy: a dotted path into the definition, the typed text and
// whether the control is a number. "features.N.spellLines" reads "level | spell name" lines.
// Throws Refusal when the path or the value is not allowed.
void editSubclassField(Value& def, const std::string& path, const std::string& value, bool number);
// A new feature at the first standard subclass level of the class without one.
void addSubclassFeature(Value& def, Platform& p, std::string_view classKey);
// The feature `index` names, or null.
Value* subclassFeatureAt(Value& def, const std::string& index);
void deleteSubclassFeature(Value& def, size_t index);
// A copy with a new id and "(copy)" after its name, right after the original.
void duplicateSubclassFeature(Value& def, Platform& p, size_t index);
// A new flat bonus of feature `index`. Throws Refusal when it has 50.
void addFeatureBonus(Value& feature, const std::string& index);
// Removes bonus `j`; false when there is no such bonus.
bool removeFeatureBonus(Value& feature, const std::string& j);
// Adds or removes a feature's tracker ("pool") or conditional damage ("rider"); false for any
// other kind.
bool toggleFeaturePart(Value& feature, std::string_view kind);

// Adds copies with fresh ids of the incoming definitions to the templates; throws Refusal when one
// is not valid or there would be more than 100.
void mergeSubclassTemplates(Platform& p, Array& templates, const std::vector<Value>& incoming);
// The definitions a pasted text offers: one definition, a list, or a character file's library.
std::vector<Value> subclassTemplatesFromText(std::string_view text);
// The working copy becomes a fresh copy of the template, keeping its own id.
void applySubclassTemplate(Value& def, Platform& p, const Value& tmpl);

}  // namespace hm
