// The campaign chronicle's rules: guild memberships and ranks, the job log, the travel record and
// the limits a character file keeps for them. Nothing here draws markup.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

class Platform;

extern const std::vector<std::string> GUILD_RANKS;    // lowest first
extern const std::vector<std::string> JOB_STATUSES;   // also the sort order of the job log
extern const std::vector<std::string> SEASONS;
inline constexpr size_t MAX_GUILDS = 50;
inline constexpr size_t MAX_JOBS = 500;

// The record's lists, or an empty list when the field is not one.
// The letters of a name, lower-cased: guild names match whatever their spacing and punctuation.
std::string letters(std::string_view s);
const Array& guildList(const Value& record);
const Array& jobList(const Value& record);
// Guild records whose `active` is not false.
std::vector<const Value*> activeGuilds(const Value& record);

// The campaign's guild list entry for a name (compared on its letters a-z only), or null.
const Value* guildEntry(std::string_view name);
// The nickname of the listed guild of that name, else empty.
std::string guildNick(std::string_view name);
// The nickname without a leading "the ", or the name when the guild is not listed.
std::string guildShort(std::string_view name);
// Each active guild as its short name, a space and its rank, joined by " · ".
std::string guildLine(const Value& record);
// The listed names, then every recorded guild name that is not listed.
std::vector<std::string> guildNames(const Value& record);
// One record: the first listed guild at rank F, active.
Value startingGuilds(Platform& platform);
// The guild record of that name (compared as for guildNick), or null.
const Value* guildRecord(const Value& record, std::string_view name);

// Job indexes sorted by the place of their status in JOB_STATUSES (an empty status counts as
// "Open", unknown ones last); the list order is kept within a status.
std::vector<size_t> sortedJobs(const Value& record);
std::string jobStatus(const Value& job);  // "Open" when empty
// Jobs whose status is "Open" or "Taken".
int jobsInHand(const Value& record);

// The travel record with its defaults filled in.
Value travelOf(const Value& record);

// Adds the chronicle's checks to the import steps (once).
void registerChronicleImport();

}  // namespace hm
