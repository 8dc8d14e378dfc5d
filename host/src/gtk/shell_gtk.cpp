// The Linux back end: one GTK 3 window holding a WebKitGTK web view that is served from the
// embedded assets on the application's own origin.
#include <boost/json.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "../shell.h"
#include "probe.h"

namespace quellmar {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Runs `fn` on the main loop; safe from any thread. Always queued: g_main_context_invoke would
// run it on the calling thread whenever that thread could take the loop, as a background thread
// can before the loop starts.
void onMain(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

constexpr std::size_t kMaxDroppedFiles = 16;
// Character files are at most a few megabytes; anything far larger is not handed over.
constexpr std::size_t kMaxDropBytes = 64ull * 1024 * 1024;

constexpr const char* kDropScript = R"(
  const { files, x, y } = JSON.parse(drop);
  const transfer = new DataTransfer();
  for (const file of files) {
    const text = atob(file.data);
    const bytes = new Uint8Array(text.length);
    for (let j = 0; j < text.length; j++) bytes[j] = text.charCodeAt(j);
    transfer.items.add(new File([bytes], file.name, { type: file.type }));
  }
  const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
  const init = { dataTransfer: transfer, bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y };
  for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, init));
)";

// Runs in the host's own script world (the page cannot see or change it). While a drag of files
// from another program is over the window, the web view's own handling of the drop (opening
// the file in place of the sheet, or typing its path into a text field) is held back; the
// page's listeners still see every event.
constexpr const char* kDropGuardScript = R"(
  for (const type of ['dragover', 'drop'])
    document.addEventListener(type, (event) => { if (globalThis.quellmarFileDrag) event.preventDefault(); }, true);
)";
constexpr const char* kHostWorld = "quellmar-host";

std::string originPrefix() { return std::string(kScheme) + "://" + std::string(kOriginHost) + "/"; }

bool isOwnOrigin(const char* uri) { return uri && std::string_view(uri).starts_with(originPrefix()); }

// Only addresses a browser can show leave the program; anything else (file:, custom schemes)
// is refused rather than handed to whatever the desktop associates with it.
bool isBrowserAddress(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with("https://") || u.starts_with("http://") || u.starts_with("mailto:");
}

fs::path downloadsFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir && fs::path(dir) != fs::path(g_get_home_dir())) return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// A file name the page suggested, reduced to one plain name inside the folder.
std::string safeName(const char* suggested) {
  std::string name = suggested ? suggested : "";
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  return name.empty() ? "download" : name;
}

fs::path freePath(const fs::path& dir, const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  fs::path candidate = dir / name;
  for (int n = 1; fs::exists(candidate) && n < 10000; ++n) candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

// After an update the process goes on in the new executable, still the parent of the previous
// version's web view helpers, which end as soon as they notice. Watching them lets the loop
// collect them instead of leaving them as zombies for the life of the program.
void adoptInheritedChildren() {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (long pid; in >> pid;)
      g_child_watch_add(static_cast<GPid>(pid), [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  }
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const AssetTable& assets) : assets_(assets) {}

  void setProbe(std::unique_ptr<GtkProbe> probe) { probe_ = std::move(probe); }

  void start(int& argc, char**& argv) override {
    // The identifier doubles as the program class, so desktops match the window to its entry.
    g_set_prgname(std::string(kAppId).c_str());
    g_set_application_name(std::string(kProductName).c_str());
    if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
    adoptInheritedChildren();
    gtk_window_set_default_icon_name(std::string(kAppId).c_str());
  }

  void openWindow(const WindowConfig& config) override;
  void run() override;

  void requestRestart(const fs::path& executable) override {
    onMain([this, executable] {
      restart_ = executable;
      closeNow();
    });
  }
  fs::path restartPath() const override { return restart_; }

  int ask(const MessageDialog& dialog) override {
    auto answer = std::make_shared<std::promise<int>>();
    auto result = answer->get_future();
    onMain([this, dialog, answer] { showMessage(dialog, [answer](int i) { answer->set_value(i); }); });
    return result.get();
  }

 private:
  void showMessage(const MessageDialog& d, std::function<void(int)> done);
  void closeNow();

  static void onScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static void onDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);

  void openExternally(const char* uri);
  static void onDragData(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
  bool takeDroppedFile(const char* uri);
  void handDropToPage(std::vector<std::string> uris, int x, int y);
  static void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean onDropHook(GSignalInvocationHint*, guint count, const GValue* params, gpointer self);
  void setFileDrag(bool on);

  const AssetTable& assets_;
  std::unique_ptr<GtkProbe> probe_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closing_ = false;
  bool loaded_ = false;
  gint64 closeAskedAt_ = 0;
  bool unloadQuestionOpen_ = false;
  // The files of the last drag that came from another program, and when it arrived.
  std::vector<std::string> dragFiles_;
  gint64 dragFilesAt_ = 0;
  std::string fatal_;
  fs::path restart_;
};

void GtkShell::openWindow(const WindowConfig& config) {
  // Local storage lives in the per-user data folder named by the application identifier, so
  // it outlives restarts and updates of the executable.
  const std::string dataDir = (fs::path(g_get_user_data_dir()) / std::string(kAppId)).string();
  const std::string cacheDir = (fs::path(g_get_user_cache_dir()) / std::string(kAppId)).string();
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkShell::onScheme, this, nullptr);
  // Secure: a secure context is what local storage persistence and crypto.randomUUID ask for.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(&GtkShell::onDownloadStarted), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string markers(kHostMarkerScript);
  WebKitUserScript* script = webkit_user_script_new(markers.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitUserScript* guard = webkit_user_script_new_for_world(kDropGuardScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kHostWorld,
                                                             nullptr, nullptr);
  webkit_user_content_manager_add_script(content, guard);
  webkit_user_script_unref(guard);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_user_agent_with_application_details(settings, "QuellmarCharacterTool",
                                                          std::string(runningVersion()).c_str());

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);  // the view holds it now
  if (!view_) throw WebViewUnavailable("the WebKitGTK web view could not be created");

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::onCreate), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkShell::onScriptDialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::onLoadChanged), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkShell::onDragData), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&GtkShell::onDragLeave), this);
  // The web view takes every drop itself and stops the signal there; an emission hook still
  // sees the drop land, before the web view handles it.
  g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, &GtkShell::onDropHook, this, nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::onWebProcessTerminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer) {
                     // The page needs no device, location or notification access.
                     webkit_permission_request_deny(r);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<GtkShell*>(self)->closeNow(); }),
                   this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window_), std::string(config.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window_), std::string(config.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.minWidth;
  hints.min_height = config.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::onDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShell*>(self)->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  if (probe_) probe_->attach(GTK_WINDOW(window_), view_);

  webkit_web_view_load_uri(view_, (originPrefix() + std::string(config.startPage)).c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkShell::run() {
  gtk_main();
  if (!fatal_.empty()) throw WebViewUnavailable(fatal_);
}

void GtkShell::closeNow() {
  closing_ = true;
  if (window_) gtk_widget_destroy(window_);
}

void GtkShell::onScheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  Response answer;
  if (isOwnOrigin(webkit_uri_scheme_request_get_uri(request))) {
    // Percent-escapes are undone before the look-up; the look-up itself is an exact match, so
    // no spelling of a path can reach anything outside the table.
    gchar* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr);
    try {
      if (path) answer = shell->assets_.serve(path);
    } catch (const std::exception& e) {
      answer = {500, "text/plain; charset=utf-8", e.what()};
    }
    g_free(path);
  }
  if (answer.status == 404) answer.body = "Not found";

  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.status == 200 ? "OK" : answer.status == 404 ? "Not Found" : "Error");
  // The content type goes without parameters here; the charset rides in the headers.
  const std::string type = answer.contentType.substr(0, answer.contentType.find(';'));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* shell = static_cast<GtkShell*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view u = uri ? uri : "";
  // The page stays on its own origin; blob: and data: addresses are the page's own downloads.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (isOwnOrigin(uri) || u.starts_with("blob:") || u.starts_with("data:") || u == "about:blank"))
    return FALSE;
  // A file dropped from the desktop that the page did not take as a drop: the web view would
  // open it in place of the sheet. It goes to the page as the drop it was meant to be.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u.starts_with("file://") &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER && shell->takeDroppedFile(uri)) {
    webkit_policy_decision_ignore(decision);
    int x = 0, y = 0;
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(shell->view_))) {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(w));
      gdk_window_get_device_position(w, gdk_seat_get_pointer(seat), &x, &y, nullptr);
    }
    shell->handDropToPage(std::exchange(shell->dragFiles_, {}), x, y);
    return TRUE;
  }
  // A link the player follows out of the sheet, or one that asks for a new window, opens in the
  // system browser; the sheet itself never navigates away.
  const bool followed = webkit_navigation_action_is_user_gesture(action) ||
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (followed && isBrowserAddress(uri)) shell->openExternally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShell::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (isBrowserAddress(uri)) static_cast<GtkShell*>(self)->openExternally(uri);
  return nullptr;  // the program has one window
}

void GtkShell::openExternally(const char* uri) {
  if (probe_ && probe_->openExternal(uri)) return;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(window_ ? GTK_WINDOW(window_) : nullptr, uri, GDK_CURRENT_TIME, &error)) {
    std::cerr << "could not open " << uri << ": " << (error ? error->message : "no browser") << std::endl;
    g_clear_error(&error);
  }
}

// WebKitGTK gives pages no File objects for drops from other programs (a drop's file access is
// switched off in the engine), so a character file dragged from the desktop would never reach
// the page. The host notes which files another program drags in and, when the drop lands,
// reads exactly those and hands them to the page as an ordinary drop event.
void GtkShell::onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                          gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // A drag that started inside this program carries only what web content put into it.
  if (gtk_drag_get_source_widget(context)) {
    shell->dragFiles_.clear();
    shell->setFileDrag(false);
    return;
  }
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  shell->dragFiles_.clear();
  for (gchar** u = uris; *u && shell->dragFiles_.size() < kMaxDroppedFiles; ++u)
    if (g_str_has_prefix(*u, "file://")) shell->dragFiles_.emplace_back(*u);
  shell->dragFilesAt_ = g_get_monotonic_time();
  g_strfreev(uris);
  // Each drag sets the guard before the page sees its first dragover: the web view asks for
  // the drag's data first.
  shell->setFileDrag(!shell->dragFiles_.empty());
}

void GtkShell::onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  // GTK reports leaving before a drop, so wait a moment: a drop takes the files first, and a
  // drag that really left lets the page have its ordinary drag handling back.
  auto* shell = static_cast<GtkShell*>(self);
  struct Left {
    GtkShell* shell;
    gint64 at;
  };
  g_timeout_add_full(G_PRIORITY_DEFAULT, 300,
                     +[](gpointer data) -> gboolean {
                       auto* left = static_cast<Left*>(data);
                       if (left->shell->dragFilesAt_ == left->at && !left->shell->dragFiles_.empty()) {
                         left->shell->dragFiles_.clear();
                         left->shell->setFileDrag(false);
                       }
                       return G_SOURCE_REMOVE;
                     },
                     new Left{shell, shell->dragFilesAt_}, +[](gpointer data) { delete static_cast<Left*>(data); });
}

void GtkShell::setFileDrag(bool on) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, on ? "globalThis.quellmarFileDrag = true" : "globalThis.quellmarFileDrag = false",
                                      -1, kHostWorld, nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkShell::onDropHook(GSignalInvocationHint*, guint count, const GValue* params, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (count < 4 || !shell->view_ || g_value_get_object(&params[0]) != G_OBJECT(shell->view_)) return TRUE;
  auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&params[1]));
  if (gtk_drag_get_source_widget(context) || shell->dragFiles_.empty()) return TRUE;
  shell->handDropToPage(std::exchange(shell->dragFiles_, {}), g_value_get_int(&params[2]), g_value_get_int(&params[3]));
  return TRUE;  // keep watching
}

bool GtkShell::takeDroppedFile(const char* uri) {
  const bool recent = g_get_monotonic_time() - dragFilesAt_ < 30 * G_USEC_PER_SEC;
  return recent && std::find(dragFiles_.begin(), dragFiles_.end(), uri) != dragFiles_.end();
}

void GtkShell::handDropToPage(std::vector<std::string> uris, int x, int y) {
  setFileDrag(false);
  // Read off the window's thread: a file may sit on a slow disk.
  std::thread([this, uris = std::move(uris), x, y] {
    struct File {
      std::string name, type, base64;
    };
    std::vector<File> files;
    std::size_t total = 0;
    for (const auto& uri : uris) {
      gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
      if (!path) continue;
      std::error_code ec;
      const auto size = fs::file_size(path, ec);
      if (ec || !fs::is_regular_file(path) || total + size > kMaxDropBytes) {
        std::cerr << "dropped file not handed to the page: " << path << (ec ? "" : " (not a file, or too large)") << std::endl;
        g_free(path);
        continue;
      }
      gchar* contents = nullptr;
      gsize length = 0;
      if (g_file_get_contents(path, &contents, &length, nullptr)) {
        total += length;
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(contents), length);
        gchar* type = g_content_type_guess(path, reinterpret_cast<const guchar*>(contents), std::min<gsize>(length, 4096), nullptr);
        gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
        gchar* name = g_filename_display_basename(path);
        files.push_back({name, mime ? mime : "", base64});
        g_free(name);
        g_free(mime);
        g_free(type);
        g_free(base64);
        g_free(contents);
      }
      g_free(path);
    }
    if (files.empty()) return;
    onMain([this, files = std::move(files), x, y] {
      if (!view_) return;
      json::array list;
      for (const auto& f : files)
        list.push_back(json::object{{"name", f.name}, {"type", f.type == "application/octet-stream" ? "" : f.type}, {"data", f.base64}});
      const std::string payload = json::serialize(json::object{{"files", list}, {"x", x}, {"y", y}});
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&args, "{sv}", "drop", g_variant_new_string(payload.c_str()));
      // Runs in a world of its own: the page sees only the drop events, as from any drop.
      webkit_web_view_call_async_javascript_function(
          view_, kDropScript, -1, g_variant_builder_end(&args), kHostWorld, nullptr, nullptr,
          +[](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) g_object_unref(value);
            if (error) {
              std::cerr << "could not hand the dropped file to the page: " << error->message << std::endl;
              g_error_free(error);
            }
          },
          nullptr);
    });
  }).detach();
}

gboolean GtkShell::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  MessageDialog d;
  d.kind = MessageKind::Info;
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    // Asked when the window is closed while the character has changes not saved to a file.
    // The page answered, so it is not hung: the next close asks again.
    shell->closeAskedAt_ = 0;
    shell->unloadQuestionOpen_ = true;
    d.title = "Close the character tool?";
    d.text = "This character has changes that are not saved to a file.";
    d.kind = MessageKind::Warning;
    d.buttons = {"Close", "Cancel"};
  } else if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    d.title = std::string(kMainWindow.title);
    d.text = webkit_script_dialog_get_message(dialog);
    d.buttons = {"OK", "Cancel"};
  } else if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
    d.title = std::string(kMainWindow.title);
    d.text = webkit_script_dialog_get_message(dialog);
    d.buttons = {"OK"};
  } else {
    return FALSE;  // prompts keep the web view's own dialog
  }
  webkit_script_dialog_ref(dialog);
  shell->showMessage(d, [shell, dialog, type](int answer) {
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) shell->unloadQuestionOpen_ = false;
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) webkit_script_dialog_confirm_set_confirmed(dialog, answer == 0);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return TRUE;
}

void GtkShell::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  // Blob downloads (character files, exports) go to the Downloads folder without a question,
  // under a name that does not overwrite an earlier file.
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) -> gboolean {
                     const fs::path dir = downloadsFolder();
                     std::error_code ec;
                     fs::create_directories(dir, ec);
                     const fs::path target = freePath(dir, safeName(suggested));
                     gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
                     webkit_download_set_destination(d, uri);
                     g_free(uri);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     const char* dest = webkit_download_get_destination(d);
                     if (!dest || !shell->probe_) return;
                     gchar* path = g_filename_from_uri(dest, nullptr, nullptr);
                     shell->probe_->downloadFinished(path ? path : dest);
                     g_free(path);
                   }),
                   self);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     std::cerr << "download failed: " << (error ? error->message : "unknown error") << std::endl;
                     if (shell->probe_) shell->probe_->downloadFailed(error ? error->message : "");
                   }),
                   self);
}

void GtkShell::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  shell->loaded_ = true;
  if (shell->probe_) shell->probe_->loaded(webkit_web_view_get_uri(view));
}

void GtkShell::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || shell->closing_) return;
  if (!shell->loaded_) {
    shell->fatal_ = std::string("the web view (WebKitGTK) could not start: its web process ") +
                    (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "ended") +
                    " before the page loaded";
    shell->closeNow();
    return;
  }
  // A later crash loses nothing the page keeps: the draft is in local storage. Start again.
  webkit_web_view_reload(view);
}

gboolean GtkShell::onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->closing_) return FALSE;
  if (shell->unloadQuestionOpen_) return TRUE;  // the question on screen decides
  // Let the page ask about unsaved changes first: the web view answers with "close" when the
  // window may go. A page that does not answer within a few seconds (hung) no longer holds a
  // second close back.
  const gint64 now = g_get_monotonic_time();
  if (shell->closeAskedAt_ && now - shell->closeAskedAt_ > 3 * G_USEC_PER_SEC) {
    shell->closeNow();
    return TRUE;
  }
  if (!shell->closeAskedAt_) shell->closeAskedAt_ = now;
  webkit_web_view_try_close(shell->view_);
  (void)window;
  return TRUE;
}

void GtkShell::showMessage(const MessageDialog& d, std::function<void(int)> done) {
  const auto split = d.text.find("\n\n");
  const std::string primary = d.text.substr(0, split);
  GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr,
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             d.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", primary.c_str());
  if (split != std::string::npos)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", d.text.substr(split + 2).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  // Response ids are the button indexes; the accepting (first) button sits last, where GTK
  // puts the affirmative action.
  for (int i = static_cast<int>(d.buttons.size()) - 1; i >= 0; --i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.buttons[static_cast<size_t>(i)].c_str(), i);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), d.buttons.size() > 1 ? 1 : 0);
  auto* callback = new std::function<void(int)>(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                          auto* cb = static_cast<std::function<void(int)>*>(data);
                          const int answer = response >= 0 ? response : -1;
                          // A dialog answers once, even if the toolkit reports a second response.
                          if (*cb) {
                            auto fn = std::move(*cb);
                            *cb = nullptr;
                            fn(answer);
                          }
                          gtk_widget_destroy(GTK_WIDGET(self));
                        }),
                        callback, [](gpointer data, GClosure*) {
                          auto* cb = static_cast<std::function<void(int)>*>(data);
                          if (*cb) (*cb)(-1);
                          delete cb;
                        },
                        GConnectFlags(0));
  gtk_widget_show_all(dialog);
  if (probe_) probe_->dialogShown(GTK_DIALOG(dialog));
}

}  // namespace

std::unique_ptr<Shell> makeShell(const AssetTable& assets) {
  auto shell = std::make_unique<GtkShell>(assets);
#ifdef QUELLMAR_TEST_PROBE
  shell->setProbe(makeTestProbe());
#endif
  return shell;
}

}  // namespace quellmar
