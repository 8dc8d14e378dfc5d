// The App enters a class row's view for every event routed to that row.
#include "sheet/rules/classview.hpp"
#include "sheet/app/app.hpp"

namespace hm {

// The App enters a class row's view for every event routed to that row.
void registerClassView(App& app) {
  auto holder = std::make_shared<std::unique_ptr<ClassView>>();
  app.classView.enter = [holder](App& a, const std::string& rowId) {
    *holder = std::make_unique<ClassView>(a.store.S, rowId);
  };
  app.classView.exit = [holder](App&) { holder->reset(); };
  app.classView.outsideRecord = [holder](App& a) {
    return *holder && (*holder)->open() ? (*holder)->outside() : a.store.S;
  };
}

}  // namespace hm
