// The App: events in, effects out. It owns the store, the view state of the window and the
// registries every area fills (action families, field rules, pages, create steps, seams).
#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sheet/app/effects.hpp"
#include "sheet/app/event.hpp"
#include "sheet/record/platform.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/app/dispatch.hpp"

namespace hm {

struct ClassRow;

struct PageDef {
  std::string key, label, icon;
  std::function<std::string(App&)> build;
};

struct Section {
  std::string key, label;
  std::vector<std::string> pages;  // the first is the section's default
};

// The working copy of the entry editor.
struct EditorState {
  std::string list;
  std::optional<size_t> index;
  Value value;
};

// How one list's entries are edited: the noun of the title and the body's controls.
struct EditorDef {
  std::string noun;
  std::function<std::string(App&, const Value& entry)> body;
};

// The choices of the create dialog.
struct CreateChoice {
  std::string classKey, name, player, species;
  int level = 1;
};

// The class view of a class row: reshapes the record for that row and restores it on exit.
struct ClassViewHooks {
  std::function<void(App&, const std::string& rowId)> enter;
  std::function<void(App&)> exit;
  std::function<Value(App&)> outsideRecord;  // the record as it stands outside the view
};

class App {
 public:
  explicit App(Platform& platform);

  Platform& platform;
  Effects fx;
  Store store;

  // Registries, filled by each area at construction.
  Dispatch dispatch;
  std::vector<FieldRule> fieldRules;
  std::vector<AttrListener> inputListeners, changeListeners;
  std::vector<PageDef> pages;
  std::vector<Section> sections;
  // Further pages of a character's page list (the Firearms page while it has Gunslinger levels).
  std::vector<std::function<bool(App&, const std::string& page)>> pageConditions;
  std::map<std::string, EditorDef> editors;
  // Further cards of the At the table page, below its columns, in order.
  std::vector<std::function<std::string(App&)>> tableCards;
  // Panels other areas add to the Character and Features pages, in order.
  std::vector<std::function<std::string(App&)>> characterPanels, featurePanels;
  // Panels a class module adds to its row's section of the Class page, after the build choices.
  std::vector<std::function<std::string(App&, const Ctx&, const ClassRow&)>> classPanels;
  // Steps after the new record is filled in (class training, starting guilds, species).
  std::vector<std::function<void(App&, const CreateChoice&)>> createSteps;
  ClassViewHooks classView;
  // Results of asynchronous work (pickers, file reads, saves), by event type.
  std::map<std::string, std::function<void(App&, const Event&)>> asyncHandlers;

  // View state: never saved.
  // Each area's own view state, kept with the window it belongs to.
  template <class T>
  T& view(const std::string& key) {
    std::any& slot = views_[key];
    if (!slot.has_value()) slot = T{};
    return std::any_cast<T&>(slot);
  }
  std::string tab = "play";
  // The ability wheel: the chosen ability and whose it is, and the hand's turns so far.
  struct Wheel {
    std::string ability, forId, turnsFor;
    int steps = 0;
  } wheel;
  bool dialogOpen = false;
  std::string dialogOwner;  // class row whose section opened the dialog
  std::string scopeRow;     // class row of the view the current event runs in
  std::optional<EditorState> EDIT;
  bool pendingButton = false, deferredRender = false;
  std::string lastSection;
  bool handleHeld = false;  // the platform layer holds a file handle for saves
  std::uint64_t saveStartMark = 0;

  // One event end to end. Returns the effects to apply, in order.
  Array handle(const Event& e);
  // Page start: first render with the start-up record, then restore the draft or open the create dialog.
  Array start();

  // Operations offered to every area.
  void render();
  void openDialog(std::string_view title, std::string_view body);
  void closeDialog();
  void editor(const std::string& list, std::optional<size_t> index);
  // Opens the editor on the entry of LIST that the event's `i` names; an index that is not a
  // whole number of 0 or more opens nothing.
  void editorAt(const std::string& list, const Event& e);
  void deleteEntry(const std::string& list, double index);
  void forgetHandle();
  std::vector<std::string> pageList();
  std::string sectionOf(const std::string& page) const;
  const PageDef* page(const std::string& key) const;
  // Runs fn in the class view of a class row, with the scoped store rules and one write-back.
  void runScoped(const std::string& rowId, const std::function<void()>& fn);
  // Every derived number of the live character. A render computes it once and every card reads
  // that one snapshot; outside a render each call reads the record afresh. Inside a class view it
  // reads the record as it stands outside the view.
  const Snapshot& snapshot();
  // The rules context of the live character. A render builds it once, with its snapshot, and
  // every card reads that one; outside a render each call reads the record afresh (the context
  // lives until the event ends, so a reference taken early stays valid).
  const Ctx& ctx();
  // The read-only summary offered to assistant software.
  Value summary();

 private:
  void click(const Event& e);
  void input(const Event& e);
  void change(const Event& e);
  void runFamily(const Family& f, const Event& e);
  void writeField(const Event& e);
  Array take();
  // The render's frame: the record the numbers were worked out from (when it is not the live one),
  // its rules context and its snapshot.
  std::unique_ptr<Value> frameRecord_;
  std::unique_ptr<Ctx> frameCtx_;
  std::vector<std::unique_ptr<Ctx>> eventCtxs_;
  std::optional<Snapshot> snap_;
  std::map<std::string, std::any> views_;
  bool rendering_ = false;
  bool snapCurrent_ = false;  // snap_ was derived from the record as it stands
};

// Every area's registration, in the order the listeners must run.
void registerModules(App& app);
// The dialog shown when the character stored on this device cannot be read.
void openRestoreFailed(App& app);

}  // namespace hm
