// The test probe, linked into the test build only. It reports what the window does as JSON lines
// on standard output and takes commands as JSON lines on standard input, so the tests can drive
// the real window, web view and dialogs under Xvfb.
//
// Events:   {"event":"started","version":..}  {"event":"loaded","uri":..}
//           {"event":"dialog","title":..,"text":..,"kind":"info"|"warning","buttons":[..]}
//           {"event":"external","uri":..}  {"event":"download","path":..}  {"event":"download-failed",..}
// Commands: {"id":N,"cmd":"js","body":..}          run an async function body in the page
//           {"id":N,"cmd":"window"}                 title, size, role of the window
//           {"id":N,"cmd":"resize","width":..,"height":..}
//           {"id":N,"cmd":"answer","button":..}     press a button of the open message dialog
//           {"id":N,"cmd":"snapshot","path":..}     write the visible page as PNG
//           {"id":N,"cmd":"close"}                  close the window as the window manager would
// Every command is answered by {"event":"reply","id":N,"ok":..,"value"|"error":..}.
#include "probe.h"

#include <boost/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#include "../identity.h"

// Last: the X11 headers define macros (Bool, Status) that other headers do not survive.
#include <gdk/gdkx.h>

namespace quellmar {
namespace json = boost::json;

namespace {

// Runs on the GTK main loop: a watch on standard input feeds command, and the answers to js,
// snapshot and choose come from later callbacks. Replies can therefore arrive out of command
// order, so tests must pair them by id. The window, view and dialog are borrowed from the shell
// through attach and dialogShown.
class TestProbe final : public GtkProbe {
 public:
  TestProbe() {
    // Announced before anything else, so the test learns the version and process id before any
    // other event.
    emit({{"event", "started"}, {"version", std::string(runningVersion())}, {"pid", static_cast<std::int64_t>(getpid())}});
    GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
    g_io_channel_set_encoding(in, nullptr, nullptr);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &TestProbe::onInput, this);
    // The watch holds its own reference to the channel, so dropping ours keeps it alive for as
    // long as the watch runs.
    g_io_channel_unref(in);
  }

  void attach(GtkWindow* window, WebKitWebView* view) override {
    window_ = window;
    view_ = view;
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* r, gpointer) {
                       json::array types;
                       if (const gchar* const* mime = webkit_file_chooser_request_get_mime_types(r))
                         for (; *mime; ++mime) types.emplace_back(*mime);
                       // Reports the request's MIME filter and multiple-selection flag; the test
                       // then answers the real chooser with the choose command.
                       emit({{"event", "file-chooser"},
                             {"multiple", static_cast<bool>(webkit_file_chooser_request_get_select_multiple(r))},
                             {"types", types}});
                       return FALSE;  // the web view's own chooser still runs
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       // Cleared on destroy, so later commands answer "no window" or "no web view"
                       // instead of using a destroyed widget.
                       static_cast<TestProbe*>(self)->window_ = nullptr;
                       static_cast<TestProbe*>(self)->view_ = nullptr;
                     }),
                     this);
  }

  void loaded(const char* uri) override { emit({{"event", "loaded"}, {"uri", uri ? uri : ""}}); }

  void dialogShown(GtkDialog* dialog) override {
    // Only the newest dialog is tracked, and an answer always goes to it.
    dialog_ = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                       auto* probe = static_cast<TestProbe*>(self);
                       // Clears only if it is still the tracked dialog, so an older dialog closing
                       // after a newer one opened leaves the newer one answerable.
                       if (probe->dialog_ == GTK_DIALOG(w)) probe->dialog_ = nullptr;
                     }),
                     this);
    // Report what the widget shows, not what was asked of it.
    gchar *text = nullptr, *secondary = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, "message-type", &type, nullptr);
    std::string full = text ? text : "";
    // Joined with a blank line, the same "\n\n" split the shell's showMessage uses to build
    // primary and secondary text, so the event text matches what was asked.
    if (secondary && *secondary) full += std::string("\n\n") + secondary;
    g_free(text);
    g_free(secondary);
    // Buttons in answer order: the response id of each is its index.
    json::array buttons;
    for (GtkButton* b : buttonsOf(dialog)) buttons.emplace_back(gtk_button_get_label(b));
    emit({{"event", "dialog"},
          {"title", gtk_window_get_title(GTK_WINDOW(dialog))},
          {"text", full},
          {"kind", type == GTK_MESSAGE_WARNING ? "warning" : type == GTK_MESSAGE_INFO ? "info" : "other"},
          {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)))},
          {"buttons", buttons}});
  }

  bool openExternal(const char* uri) override {
    // Claims every address, so under test the shell never starts the system browser.
    emit({{"event", "external"}, {"uri", uri}});
    return true;
  }

  void downloadFinished(const std::string& path) override { emit({{"event", "download"}, {"path", path}}); }
  void downloadFailed(const std::string& error) override { emit({{"event", "download-failed"}, {"error", error}}); }

 private:
  // Walks response ids 0, 1, 2 and stops at the first id with no button: a dialog with buttons at
  // ids 0 and 1 yields two, and one whose buttons use only negative GTK response ids yields none.
  static std::vector<GtkButton*> buttonsOf(GtkDialog* dialog) {
    std::vector<GtkButton*> out;
    for (int i = 0;; ++i) {
      GtkWidget* w = gtk_dialog_get_widget_for_response(dialog, i);
      if (!w || !GTK_IS_BUTTON(w)) break;
      out.push_back(GTK_BUTTON(w));
    }
    return out;
  }

  static void emit(const json::object& event) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // std::endl flushes, so the test reading the pipe sees each event as soon as it happens; the
    // lock keeps lines whole if two threads emit.
    std::cout << json::serialize(event) << std::endl;
  }

  static void reply(std::int64_t id, bool ok, json::value value) {
    json::object r{{"event", "reply"}, {"id", id}, {"ok", ok}};
    // A failure carries its message under "error"; a success carries its result under "value",
    // which is null when there is none.
    r[ok ? "value" : "error"] = std::move(value);
    emit(r);
  }

  static gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer self) {
    auto* probe = static_cast<TestProbe*>(self);
    // One line is read per wake-up; a hang-up or error with no input pending removes the watch,
    // after which no command is read.
    if (condition & G_IO_IN) {
      gchar* line = nullptr;
      gsize length = 0;
      // The line keeps its terminator, which the JSON parser takes as trailing whitespace.
      const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
      if (line) {
        probe->command(std::string(line, length));
        g_free(line);
      }
      if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
      return G_SOURCE_CONTINUE;
    }
    return G_SOURCE_REMOVE;
  }

  void command(const std::string& line) {
    json::error_code ec;
    json::value v = json::parse(line, ec);
    // A line that is not a JSON object gets no reply at all.
    if (ec || !v.is_object()) return;
    auto& o = v.as_object();
    // A missing id is answered as 0; a missing cmd falls through to the unknown-command reply.
    const std::int64_t id = o.contains("id") ? o["id"].to_number<std::int64_t>() : 0;
    const std::string cmd = o.contains("cmd") ? std::string(o["cmd"].as_string()) : "";
    if (cmd == "js") return runJs(id, std::string(o["body"].as_string()));
    if (cmd == "window") {
      if (!window_) return reply(id, false, "no window");
      int w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      const char* role = gtk_window_get_role(window_);
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
      // The X11 window id is 0 while the window has no GDK window yet.
      json::object info{{"title", gtk_window_get_title(window_)},
                        {"width", w},
                        {"height", h},
                        {"role", role ? role : ""},
                        {"xid", gdk ? static_cast<std::int64_t>(gdk_x11_window_get_xid(gdk)) : 0}};
      return reply(id, true, info);
    }
    if (cmd == "resize") {
      if (!window_) return reply(id, false, "no window");
      gtk_window_resize(window_, static_cast<int>(o["width"].to_number<std::int64_t>()),
                        static_cast<int>(o["height"].to_number<std::int64_t>()));
      // The reply confirms only that the resize was requested, not the size the window ends up
      // with.
      return reply(id, true, nullptr);
    }
    if (cmd == "answer") {
      if (!dialog_) return reply(id, false, "no dialog is open");
      const std::string label(o["button"].as_string());
      GtkButton* target = nullptr;
      // Labels must match exactly; if two buttons share a label, the last one found is pressed.
      for (GtkButton* b : buttonsOf(dialog_))
        if (label == gtk_button_get_label(b)) target = b;
      if (!target) return reply(id, false, json::string("no button " + label));
      // Replied before the click, because the click runs the dialog's response handler, which can
      // destroy the dialog and emit further events; this keeps the reply ahead of them.
      reply(id, true, nullptr);
      gtk_button_clicked(target);
      return;
    }
    if (cmd == "choose") {
      // Answers the open file chooser, the way a player picks a file in it.
      GtkFileChooser* chooser = nullptr;
      GList* tops = gtk_window_list_toplevels();
      // Every visible file chooser among the toplevels is checked, and the last one in the list
      // wins.
      for (GList* t = tops; t; t = t->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) chooser = GTK_FILE_CHOOSER(t->data);
      g_list_free(tops);
      if (!chooser) return reply(id, false, "no file chooser is open");
      const json::value* path = o.if_contains("path");
      if (!path) {
        reply(id, true, nullptr);
        // No path means the player cancelled the chooser.
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return;
      }
      // The chooser reads its folder in the background; the file is selectable once it is listed.
      struct Choice {
        GtkFileChooser* chooser;
        std::string path;
        std::int64_t id;
        int tries;
      };
      // Owned by the timeout below, which deletes it once it replies.
      auto* choice = new Choice{chooser, std::string(path->as_string()), id, 0};
      gtk_file_chooser_set_filename(chooser, choice->path.c_str());
      // Checks every 100 ms and selects the file again while it is not yet the chooser's choice;
      // with tries counting to 50, this gives up after about 5 seconds.
      g_timeout_add(100, +[](gpointer data) -> gboolean {
        auto* c = static_cast<Choice*>(data);
        gchar* chosen = gtk_file_chooser_get_filename(c->chooser);
        const bool ready = chosen && c->path == chosen;
        g_free(chosen);
        if (!ready && ++c->tries < 50) {
          gtk_file_chooser_select_filename(c->chooser, c->path.c_str());
          return G_SOURCE_CONTINUE;
        }
        reply(c->id, ready, ready ? json::value(c->path) : json::value("the file could not be selected"));
        // Accepts only after the reply, so the reply comes before the events the accepted choice
        // sets off.
        if (ready) gtk_dialog_response(GTK_DIALOG(c->chooser), GTK_RESPONSE_ACCEPT);
        delete c;
        return G_SOURCE_REMOVE;
      }, choice);
      return;
    }
    if (cmd == "snapshot") return snapshot(id, std::string(o["path"].as_string()));
    if (cmd == "close") {
      if (!window_) return reply(id, false, "no window");
      reply(id, true, nullptr);
      // gtk_window_close behaves like the window manager's close button, so the shell's
      // delete-event handling, including the unsaved-changes question, still runs.
      gtk_window_close(window_);
      return;
    }
    reply(id, false, json::string("unknown command " + cmd));
  }

  // Carries a command's id, and the target path for a snapshot, through an asynchronous WebKit
  // call; the callback deletes it.
  struct Pending {
    TestProbe* probe;
    std::int64_t id;
    std::string path;
  };

  // The body runs as an async function in the page's main world, so a returned promise is awaited
  // before the callback runs.
  void runJs(std::int64_t id, const std::string& body) {
    if (!view_) return reply(id, false, "no web view");
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            reply(p->id, false, error ? error->message : "failed");
            g_clear_error(&error);
          } else {
            json::value out = nullptr;
            // An undefined result, or one jsc_value_to_json cannot express, replies as null.
            if (!jsc_value_is_undefined(value)) {
              gchar* text = jsc_value_to_json(value, 0);
              json::error_code ec;
              if (text) out = json::parse(text, ec);
              g_free(text);
            }
            reply(p->id, true, out);
            g_object_unref(value);
          }
          delete p;
        },
        new Pending{this, id, {}});
  }

  void snapshot(std::int64_t id, const std::string& path) {
    if (!view_) return reply(id, false, "no web view");
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            reply(p->id, false, error ? error->message : "failed");
            g_clear_error(&error);
          } else {
            const auto status = cairo_surface_write_to_png(surface, p->path.c_str());
            // ok follows the PNG write: a captured surface that could not be written fails with
            // "write failed".
            reply(p->id, status == CAIRO_STATUS_SUCCESS, status == CAIRO_STATUS_SUCCESS ? json::value(p->path)
                                                                                         : json::value("write failed"));
            cairo_surface_destroy(surface);
          }
          delete p;
        },
        new Pending{this, id, path});
  }

  // Borrowed from the shell and never freed here; the destroy handlers set them back to null.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkDialog* dialog_ = nullptr;
};

}  // namespace

// Constructing the probe emits "started" at once and begins reading standard input.
std::unique_ptr<GtkProbe> makeTestProbe() { return std::make_unique<TestProbe>(); }

}  // namespace quellmar
