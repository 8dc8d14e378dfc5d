// What a class gives a new character: hit dice, saves, casting ability and training.
#pragma once
#include "sheet/record/json.hpp"

namespace hm {

// Applies the class training of the record's starting class (a class with a profile row).
void classTraining(Value& record);

}  // namespace hm
