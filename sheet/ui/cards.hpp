// The card layout of the At the table page and the player's own sections: the card frame
// (collapse, pin, move), the card order kept in the record's `dashboard`, the section editor and
// the bodies of the seven section kinds.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

class App;

// One unit of the layout. `section` is the index of the custom section it shows, or -1.
struct Card {
  std::string id, title, body, tools;
  long section = -1;
};

// Areas that own further cards of the table page (ready spells, the workshop, ...) append them
// here; the custom sections are added after them.
using CardProvider = std::function<void(App&, std::vector<Card>&)>;
std::vector<CardProvider>& cardProviders();

// Pinned first, then by position in dashboard.order; unknown ids after, in their own order.
std::vector<Card> orderCards(const Value& record, std::vector<Card> cards);
// A card in its frame: title with collapse, pin, edit and delete for sections, earlier and later.
std::string dashCard(const Value& record, const Card& card, bool first, bool last);
// The body of custom section `index`.
std::string customBody(App& app, size_t index);
// The framed cards of the sections kept in World & journal, for the Chronicle to show.
std::string journalSectionCards(App& app);

void registerCards(App& app);

}  // namespace hm
