// Saving, loading, dropping and opening files: the page's file operations and their answers.
#include "sheet/ui/files.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

std::string characterName(App& app) { return std::string(str(app.store.get("name"))); }

void download(App& app, const std::string& textBody, const std::string& name) {
  app.fx.add({{"op", "download"}, {"text", textBody}, {"name", name}, {"type", "application/json"}});
}

// A save clears the changed flag only when nothing was marked since it began.
void clearDirtyAfterSave(App& app) {
  if (app.store.markSeq == app.saveStartMark) app.store.dirty = false;
}

void save(App& app) {
  std::string body = fileText(app.store.S, isoTime(app.platform.nowMs()));
  app.saveStartMark = app.store.markSeq;
  app.fx.add({{"op", "saveFile"},
              {"text", body},
              {"name", cleanName(characterName(app))},
              {"reuse", app.handleHeld},
              {"recordId", str(app.store.get("id"))}});
}

void saveFinished(App& app, const Event& e) {
  std::string outcome(str(member(e.payload, "outcome")));
  std::string recordId(str(member(e.payload, "recordId")));
  bool sameRecord = recordId == str(app.store.get("id"));
  if (outcome == "cancelled") return;
  if (outcome == "failed") {
    app.forgetHandle();
    app.openDialog("Save as a download",
                   "<p>The browser could not write directly to that file. Your character is still open.</p>"
                   "<div class=\"dialog-actions\">" + btn("Download JSON", "download", "", "primary") + "</div>");
    return;
  }
  if (outcome == "picker") {
    // A handle picked for a record that is no longer live must not receive the next one's saves.
    if (sameRecord) {
      if (truthy(member(e.payload, "newHandle"))) app.handleHeld = true;
    } else {
      app.forgetHandle();
    }
    if (sameRecord) clearDirtyAfterSave(app);
    app.store.setStatus("Saved " + app.platform.localTimeHM());
    app.store.notify("Character saved.");
    return;
  }
  if (outcome == "download") {
    if (sameRecord) clearDirtyAfterSave(app);
    app.store.setStatus("JSON exported · check downloads");
    app.store.notify("JSON exported. Keep it in your character folder.");
  }
}

void downloadAction(App& app) {
  download(app, stringifyPretty(app.store.S), cleanName(characterName(app)));
  app.store.dirty = false;
  app.store.setStatus("JSON exported · check downloads");
  app.closeDialog();
}

void load(App& app, bool confirmed) {
  if (app.store.dirty && !confirmed) {
    app.openDialog("Load another character?",
                   "<p>Save your current character JSON first to keep these changes. Loading replaces the character "
                   "in this window.</p><div class=\"dialog-actions\">" +
                       btn("Continue to file chooser", "v5-load-continue", "", "primary") + btn("Cancel", "close") +
                       "</div>");
    return;
  }
  app.fx.add({{"op", "openFile"}, {"plain", false}});
}

void refuseLoad(App& app, const std::string& message) {
  app.fx.add({{"op", "handle"}, {"do", "discardPending"}});
  app.store.notify("Could not load: " + message);
}

// A file was picked, dropped or chosen: check its size before anything reads it.
void fileChosen(App& app, const Event& e) {
  double size = num(member(e.payload, "size"));
  if (size > kMaxFileBytes) return refuseLoad(app, "This file is larger than 8 MB.");
  app.fx.add({{"op", "readFile"}, {"as", "text"}, {"purpose", "character"}, {"source", str(member(e.payload, "source"))}});
}

// A large file arrives in parts (filePart events, then fileText with `parts`), parsed as they
// come so the page can answer in between; a small one arrives whole in fileText.
struct Incoming {
  std::unique_ptr<JsonReader> reader;
  std::string error;  // the refusal a part raised; told when the last part is in
  std::optional<Value> checked;  // the checked record of a file in parts, made live by fileApply
};

// Parts are the file's own bytes, cut before the start of a character, read as the page reads
// text: a leading byte-order mark dropped, broken sequences replaced.
void filePart(Incoming& in, const Event& e) {
  bool first = truthy(member(e.payload, "first"));
  if (first) in = Incoming{std::make_unique<JsonReader>(), ""};
  if (!in.reader || !in.error.empty()) return;
  std::string_view bytes = str(member(e.payload, "text"));
  if (first && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string repaired;
  std::string_view part = wellFormedUtf8(bytes, repaired);
  try {
    if (static_cast<double>(in.reader->size() + part.size()) > kMaxFileBytes) throw Refusal("This file is larger than 8 MB.");
    in.reader->write(part);
  } catch (const std::exception& ex) {
    in.error = ex.what();
    in.reader.reset();
  }
}

// A file in parts is large: its draft is written in a task of its own after the loaded page is
// drawn, so the page answers sooner. The file itself is on the player's disk meanwhile.
void applyFile(App& app, Value record, const std::string& source, const std::string& name, bool draftLater = false) {
  app.store.remember();
  app.store.replace(std::move(record));
  app.forgetHandle();
  if (app.dialogOpen) app.closeDialog();
  if (source == "picker") {
    app.handleHeld = true;
    app.fx.add({{"op", "handle"}, {"do", "adoptPending"}});
  }
  app.store.dirty = false;
  // A refused draft write is ignored here: the loaded record is live.
  if (draftLater) app.fx.add({{"op", "next"}, {"event", Object{{"type", "fileDraft"}}}});
  else app.store.storeDraft();
  app.store.setStatus("Loaded " + name);
  app.render();
  app.store.notify("Character loaded.");
}

void onFileText(App& app, Incoming& in, const Event& e) {
  std::string source(str(member(e.payload, "source")));
  std::string name(str(member(e.payload, "name")));
  bool parts = truthy(member(e.payload, "parts"));
  Value record;
  try {
    Value parsed;
    if (parts) {
      std::string error = std::move(in.error);
      auto reader = std::move(in.reader);
      in = Incoming{};
      if (!error.empty()) throw Refusal(error);
      if (!reader) throw Refusal("The file could not be read.");
      parsed = reader->finish();
    } else {
      std::string_view body = str(member(e.payload, "text"));
      if (static_cast<double>(body.size()) > kMaxFileBytes) throw Refusal("This file is larger than 8 MB.");
      parsed = parseJson(body);
    }
    record = validateImport(parsed, app.platform);
  } catch (const std::exception& ex) {
    return refuseLoad(app, ex.what());
  }
  if (!parts) return applyFile(app, std::move(record), source, name);
  // A large file is made live in a task of its own after its check, so neither step holds the
  // page for long.
  in.checked = std::move(record);
  app.fx.add({{"op", "next"}, {"event", Object{{"type", "fileApply"}, {"payload", Object{{"source", source}, {"name", name}}}}}});
}

void onFileApply(App& app, Incoming& in, const Event& e) {
  if (!in.checked) return;  // a newer file started meanwhile
  Value record = std::move(*in.checked);
  in = Incoming{};
  applyFile(app, std::move(record), std::string(str(member(e.payload, "source"))), std::string(str(member(e.payload, "name"))), true);
}

bool endsWithJson(std::string_view n) {
  if (n.size() < 5) return false;
  std::string tail(n.substr(n.size() - 5));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".json";
}

void drop(App& app, const Event& e) {
  std::string name(str(member(e.payload, "name")));
  if (!endsWithJson(name)) {
    app.fx.add({{"op", "handle"}, {"do", "discardPending"}});
    return app.store.notify("Drop a character .json file to load it.");
  }
  if (app.store.dirty) {
    app.fx.add({{"op", "confirm"},
                {"text", "Load " + name + "? The current character has changes that are not saved to a file."},
                {"then", Object{{"type", "fileChosen"}, {"payload", e.payload}}}});
    return;
  }
  Event chosen = e;
  chosen.payload.as_object()["source"] = "drop";
  fileChosen(app, chosen);
}

void portraitChosen(App& app, const Event& e) {
  std::string type(str(member(e.payload, "type")));
  double size = num(member(e.payload, "size"));
  if ((type != "image/png" && type != "image/jpeg" && type != "image/webp") || size > kMaxPortraitBytes)
    return app.store.notify("Use a PNG, JPG or WebP smaller than 3 MB.");
  app.fx.add({{"op", "readFile"}, {"as", "dataURL"}, {"purpose", "portrait"}});
}

void portraitData(App& app, const Event& e) {
  std::string url(str(member(e.payload, "dataUrl")));
  // Only what import accepts may enter the record, or the next load of this file would fail.
  bool ok = false;
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"})
    ok = ok || url.starts_with(prefix);
  if (ok) ok = url.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=",
                                     url.find(',') + 1) == std::string::npos;
  if (!ok) return app.store.notify("Use a PNG, JPG or WebP smaller than 3 MB.");
  app.store.remember();
  app.store.S.as_object()["portrait"] = url;
  app.store.commit("Portrait updated.");
}

void original(App& app) {
  const Value* orig = app.store.get("migration.original");
  if (!orig) return;
  std::string name = cleanName(characterName(app), "Character");
  name = name.substr(0, name.size() - 5) + "_original.json";
  download(app, stringifyPretty(*orig), name);
}

}  // namespace

void registerFiles(App& app) {
  app.dispatch.add({"load-continue", Slot::Adjustments, [](const Event& e, App&) { return e.action == "v5-load-continue"; },
                    [](App& a, const Event&) {
                      a.closeDialog();
                      load(a, true);
                    },
                    ""});
  app.dispatch.add({"original", Slot::Layout, [](const Event& e, App&) { return e.action == "v8-original"; },
                    [](App& a, const Event&) { original(a); }, ""});
  app.dispatch.add({"files", Slot::General,
                    [](const Event& e, App&) {
                      return e.action == "save" || e.action == "download" || e.action == "load" ||
                             e.action == "portrait" || e.action == "remove-portrait";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "save") save(a);
                      else if (e.action == "download") downloadAction(a);
                      else if (e.action == "load") load(a, false);
                      else if (e.action == "portrait") a.fx.add({{"op", "openPortrait"}});
                      else if (e.action == "remove-portrait") {
                        a.store.remember();
                        a.store.S.as_object()["portrait"] = "";
                        a.store.commit();
                      }
                    },
                    "That action could not be completed."});
  app.asyncHandlers["saveFinished"] = saveFinished;
  app.asyncHandlers["openFailed"] = [](App& a, const Event&) {
    a.store.notify("Use the file chooser to load your JSON.");
    a.fx.add({{"op", "openFile"}, {"plain", true}});
  };
  app.asyncHandlers["fileChosen"] = fileChosen;
  auto incoming = std::make_shared<Incoming>();
  app.asyncHandlers["filePart"] = [incoming](App&, const Event& e) { filePart(*incoming, e); };
  app.asyncHandlers["fileText"] = [incoming](App& a, const Event& e) { onFileText(a, *incoming, e); };
  app.asyncHandlers["fileApply"] = [incoming](App& a, const Event& e) { onFileApply(a, *incoming, e); };
  app.asyncHandlers["fileDraft"] = [](App& a, const Event&) { a.store.storeDraft(); };
  // The draft: a quiet moment or the page going away; another window wrote it.
  app.asyncHandlers["idle"] = [](App& a, const Event&) { a.store.settleDraft(); };
  app.asyncHandlers["draftElsewhere"] = [](App& a, const Event&) { a.store.draftChangedElsewhere(); };
  app.asyncHandlers["drop"] = drop;
  app.asyncHandlers["portraitChosen"] = portraitChosen;
  app.asyncHandlers["portraitData"] = portraitData;
}

}  // namespace hm

