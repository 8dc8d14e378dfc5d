/*
 * Answers membership questions against four fixed id lists by linear search. The lists are
 * independent, so one id can sit in several: the five forgotten vestiges are also among the 32
 * vestiges, and "gyx" and "ishtar" are also cult keys.
 */
#include "sheet/record/binder_ids.hpp"

#include <algorithm>
#include <array>

namespace hm {

namespace {
// Exact, case-sensitive comparison; with 32 entries at most, a plain scan needs no sorting or
// hashing.
template <size_t N>
bool in(const std::array<std::string_view, N>& a, std::string_view v) {
  return std::find(a.begin(), a.end(), v) != a.end();
}
// When editing a list, keep each declared size equal to its number of entries, because std::array
// fills any missing entries with empty views.
constexpr std::array<std::string_view, 32> kVestiges{
    "ishtar", "bluetongue", "dyogena", "gyx",       "ksir",     "lexicon", "asklepios",  "houyi",
    "tilo",   "evocatia",   "orzi",    "rostam",    "ladiablesse", "nezare", "tyche",    "elozahr",
    "korine", "vortirrackt", "methuselah", "mrjoe", "remus",    "hammurabi", "sariel",   "carthin",
    "dpple",  "erebus",     "qadir",   "palette",   "fengmeng", "sissiro", "enirok",     "sevenoseven"};
constexpr std::array<std::string_view, 5> kForgotten{"palette", "fengmeng", "sissiro", "enirok", "sevenoseven"};
constexpr std::array<std::string_view, 12> kSpirits{"blade", "chill", "glitch",  "grue",      "haunt", "lantern",
                                                    "stone", "spark", "strange", "torchling", "totem", "wisp"};
constexpr std::array<std::string_view, 8> kCults{"none", "avatar", "ascetic", "gyx", "ishtar", "legion", "crimson", "stygian"};
}  // namespace

bool isVestigeId(std::string_view id) { return in(kVestiges, id); }
bool isForgottenVestigeId(std::string_view id) { return in(kForgotten, id); }
bool isMinorSpiritId(std::string_view id) { return in(kSpirits, id); }
bool isCultKey(std::string_view key) { return in(kCults, key); }

}  // namespace hm
