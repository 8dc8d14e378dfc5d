// Equipment training: what a class gives a new character, the character's permanent training
// record, and the one-time reading of the free-text training notes older records kept.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"
#include "sheet/record/record.hpp"  // emptyTraining

namespace hm {

struct Datasets;

// Applies the class training of the record's starting class (a class with a profile row).
void classTraining(Value& record);

// The kinds of permanent training with their labels, in panel order.
struct TrainingLabel {
  const char* key;
  const char* label;
};
const std::vector<TrainingLabel>& trainingLabels();
bool isTrainingKind(std::string_view key);

// The limits a load enforces on the individually trained weapons; the editors keep to them.
inline constexpr size_t MAX_TRAINED_WEAPONS = 500;
inline constexpr size_t MAX_WEAPON_NAME_BYTES = 100;

// The record's training, or the empty one when it has none.
Value trainingRecord(const Value& record);

// What older training notes say, read clause by clause: the training they grant, the names of
// what was recognised, and every part that was not (never guessed at).
struct LegacyTraining {
  Value training;
  std::vector<std::string> inferred, skipped;
};
LegacyTraining inferLegacyTraining(std::string_view text, const Datasets& d);
LegacyTraining inferLegacyTraining(std::string_view text);

// The note a load leaves when it built the training record from older notes.
std::string trainingMigrationNote(const std::vector<std::string>& inferred, const std::vector<std::string>& skipped);
// That note among the record's migration notes, or "".
std::string trainingMigrationNoteOf(const Value& record);

// The training controls of the Character page.

// The trimmed, non-empty parts of a list typed with any of the separators.
std::vector<std::string> splitAt(std::string_view s, std::string_view separators);

}  // namespace hm
