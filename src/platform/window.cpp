// The window, its web view and the event loop: start-up order, the two URI
// schemes, the command channel with its four built-in commands, printing,
// downloads and the navigation lock-down.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/app.h"
#include "platform/embedded.h"
#include "platform/platform.h"
#include "records/records.h"

namespace vestrel::platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kScheme = "vestrel";
constexpr const char* kAssetScheme = "asset";
constexpr const char* kStartUri = "vestrel://app/index.html";
constexpr const char* kHandlerName = "vestrel";

// Everything the window is built from; assembled off the main thread before
// the event loop starts and never changed afterwards.
struct AppContext {
  std::string title = "Vestrel";
  int width = 1280;
  int height = 820;
  int min_width = 1100;
  int min_height = 720;
  std::string policy;
  std::string icon_png;
};

AppContext build_app_context() {
  AppContext context;
  context.policy = content_security_policy(embedded::script_hashes());
  const auto icon = embedded::window_icon_png();
  context.icon_png.assign(reinterpret_cast<const char*>(icon.data()), icon.size());
  return context;
}

struct ContextThread {
  AppContext context;
  bool failed = false;
};

void* context_thread_main(void* arg) {
  auto* slot = static_cast<ContextThread*>(arg);
  try {
    slot->context = build_app_context();
  } catch (...) {
    slot->failed = true;
  }
  return nullptr;
}

std::string json_text(const std::string& text) { return records::write_json_string(text); }

// A JavaScript string's UTF-8 bytes, every one: a C string would end at the
// first NUL, and the command would run on whatever came before it.
std::string string_bytes(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text = data != nullptr ? std::string(data, size) : std::string();
  g_bytes_unref(bytes);
  return text;
}

std::string file_uri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

fs::path download_folder() {
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir != nullptr && *dir != '\0') return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

void set_window_icon(GtkWindow* window, const AppContext& context) {
  if (context.icon_png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(context.icon_png.data()),
                              context.icon_png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

// Shows a dialog of the program's own, before or instead of its window, and
// waits until the user has answered it.
void run_program_dialog(GtkWidget* dialog, const AppContext& context) {
  gtk_window_set_title(GTK_WINDOW(dialog), context.title.c_str());
  set_window_icon(GTK_WINDOW(dialog), context);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Tells a second launch that the program is already open, in both of the
// program's languages (the church's choice lives in the books, which this
// copy may not read), and waits until the user has read it.
void show_already_open(const AppContext& context) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                             std::string(app::kAlreadyOpenText).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           std::string(app::kAlreadyOpenSpanishText).c_str());
  run_program_dialog(dialog, context);
}

// What a start that failed says above its sentence, in the books' language.
constexpr std::string_view kStartFailedText = "Vestrel could not start.";
constexpr std::string_view kStartFailedSpanishText = "Vestrel no pudo iniciarse.";

// Shows why the start failed and waits until the user has read it. The
// sentence comes from the backend as it is, often long and naming folders:
// it is shown whole, wrapped even inside a long path, in a box that scrolls
// where the dialog would not fit on the screen, and selectable, so that the
// paths can be copied. Above it the program's own words, in the books'
// language, or in both where the start could not tell (as a second launch
// says that the program is open). The button is the dialog's default, so
// that Return answers it wherever the focus is.
void show_start_failure(const AppContext& context, const std::string& sentence, app::BooksLanguage language) {
  std::string heading;
  if (language != app::BooksLanguage::spanish) heading = kStartFailedText;
  if (language == app::BooksLanguage::unknown) heading += '\n';
  if (language != app::BooksLanguage::english) heading += kStartFailedSpanishText;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, nullptr);
  gchar* bold = g_markup_printf_escaped("<b>%s</b>", heading.c_str());
  gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), bold);
  g_free(bold);
  gtk_dialog_add_button(GTK_DIALOG(dialog), language == app::BooksLanguage::spanish ? "Aceptar" : "OK",
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  GtkWidget* label = gtk_label_new(sentence.c_str());
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 64);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // A scroll bar that stays in sight says that there is more to read.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_container_add(GTK_CONTAINER(scroller), label);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
  gtk_widget_show_all(scroller);
  run_program_dialog(dialog, context);
}

// Ends a start that failed: the line on standard error, then the same
// sentence in the window, and the exit status once the user has read it.
int end_failed_start(const AppContext& context, const app::SetupError& error, app::BooksLanguage language) {
  std::cerr << app::setup_failure_message(error) << std::endl;
  show_start_failure(context, error.text(), language);
  return app::kStartUpFailedExitStatus;
}

}  // namespace

class Window : public app::Host {
 public:
  Window(AppContext context, const TestHooks& hooks) : context_(std::move(context)), hooks_(hooks) {}

  fs::path app_data_dir() override {
    auto dir = app_data_dir_under(g_get_user_data_dir());
    if (!dir) throw Failure("unknown path");
    return *dir;
  }

  void print_current_window() override {
    if (view_ == nullptr) throw Failure("the window is not available");
    webkit_web_view_evaluate_javascript(view_, "window.print()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void request_exit(int code) override {
    exit_code_ = code;
    // The command answers first; the loop ends once control is back in it.
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  void create();
  // Runs the set-up step; on a failure the window goes and the failure is
  // shown, and the exit status is returned.
  std::optional<int> set_up(app::DataFolderClaim& claim);
  // Without a display: runs the start as far as it goes and prints the
  // line of its failure; returns the exit status.
  int start_without_display();
  int exit_code() const { return exit_code_; }
  WebKitWebView* view() const { return view_; }
  const AppContext& context() const { return context_; }
  void set_exit_code(int code) { exit_code_ = code; }

 private:
  // A message of the page awaiting its answer. WebKit reads an answer's
  // value in the JavaScript context in which it hands the program values
  // (a message's, a script's result), a context it lets go of once it has
  // been idle for a while (ten seconds in WebKitGTK 2.50) and makes anew
  // when next needed. So `js`, the message's own context, is borrowed only
  // while the message's signal runs: an answer given then is made there,
  // and one given later (a file chooser's) holds only the reply and is made
  // in the context WebKit hands out at that moment (`answer_later`). A
  // value made in a context kept from the message would be read with
  // another context's machine (a crash of the window once WebKit tore one
  // of them down).
  struct PendingReply {
    WebKitScriptMessageReply* reply;  // owned: answering releases it
    JSCContext* js;                   // borrowed for the message's signal
  };

  static void serve_app_file(WebKitURISchemeRequest* request, gpointer self);
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_download_finished(WebKitDownload* download, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer self);

  void respond(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string bytes,
               bool with_policy);
  void respond(WebKitURISchemeRequest* request, int status, const std::string& mime, GBytes* data, bool with_policy);
  void answer(PendingReply pending, bool ok, const std::string& value_json);
  void answer_later(WebKitScriptMessageReply* reply, bool ok, std::string value_json);
  void handle_command(const std::string& name, const std::optional<std::string>& arguments, PendingReply pending);
  bool handle_builtin(const std::string& name, const std::optional<std::string>& arguments, PendingReply pending);
  void open_file_dialog(const json& options, bool save, PendingReply pending);
  void tell_page_download_failed(const std::string& file_name, const std::string& reason);

  AppContext context_;
  TestHooks hooks_;
  GtkWidget* window_ = nullptr;
  gulong closed_handler_ = 0;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<app::State> state_;
  int exit_code_ = 0;
  bool loaded_once_ = false;
  // Files claimed by downloads that have not ended yet.
  std::set<fs::path> held_downloads_;
};

// --- serving -----------------------------------------------------------------

void Window::respond(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string bytes,
                     bool with_policy) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  respond(request, status, mime, data, with_policy);
}

// Takes `data`.
void Window::respond(WebKitURISchemeRequest* request, int status, const std::string& mime, GBytes* data,
                     bool with_policy) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (with_policy) soup_message_headers_append(headers, "Content-Security-Policy", context_.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void Window::serve_app_file(WebKitURISchemeRequest* request, gpointer self) {
  auto* window = static_cast<Window*>(self);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const ServedFile* file = frontend_file(path ? path : "/");
  if (file == nullptr) {
    window->respond(request, 404, "text/plain", "Not found", true);
    return;
  }
  // The decompressed files live as long as the process: served as they are.
  window->respond(request, 200, file->mime, g_bytes_new_static(file->bytes.data(), file->bytes.size()), true);
}

// Church logos reach the page as asset://localhost/<percent-encoded path>;
// only files inside the data folder's logos folder are served.
void Window::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* window = static_cast<Window*>(self);
  const gchar* raw = webkit_uri_scheme_request_get_path(request);
  std::string encoded = raw ? raw : "";
  if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  std::optional<fs::path> file;
  if (decoded != nullptr) {
    try {
      file = resolve_logo_request(window->app_data_dir(), decoded);
    } catch (const Failure&) {
      file.reset();
    }
    g_free(decoded);
  }
  gchar* contents = nullptr;
  gsize length = 0;
  if (!file || !g_file_get_contents(file->c_str(), &contents, &length, nullptr)) {
    window->respond(request, 404, "text/plain", "Not found", false);
    return;
  }
  std::string bytes(contents, length);
  g_free(contents);
  window->respond(request, 200, image_mime_type(*file), std::move(bytes), false);
}

// --- the command channel -----------------------------------------------------

void Window::answer(PendingReply pending, bool ok, const std::string& value_json) {
  // Sized first: the sign-in snapshot's value runs to megabytes.
  std::string envelope;
  envelope.reserve(value_json.size() + 32);
  envelope.append(ok ? "{\"ok\":true" : "{\"ok\":false").append(",\"value\":").append(value_json).push_back('}');
  JSCValue* value = jsc_value_new_from_json(pending.js, envelope.c_str());
  if (value == nullptr) {
    const std::string fallback = "{\"ok\":false,\"value\":" + json_text("The answer could not be read.") + "}";
    value = jsc_value_new_from_json(pending.js, fallback.c_str());
  }
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
}

// Asks the page for a value that needs no work, which WebKit hands out in
// the context it uses now, and makes the answer there in the same turn of
// the loop (before WebKit could let that context go).
void Window::answer_later(WebKitScriptMessageReply* reply, bool ok, std::string value_json) {
  struct Later {
    Window* window;
    WebKitScriptMessageReply* reply;
    bool ok;
    std::string value_json;
  };
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Later> later(static_cast<Later*>(data));
        GError* error = nullptr;
        JSCValue* now = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (now == nullptr) {
          // The page that asked is gone (it crashed or was loaded again).
          webkit_script_message_reply_return_error_message(later->reply, error != nullptr ? error->message : "");
          g_clear_error(&error);
          webkit_script_message_reply_unref(later->reply);
          return;
        }
        later->window->answer({later->reply, jsc_value_get_context(now)}, later->ok, later->value_json);
        g_object_unref(now);
      },
      new Later{this, reply, ok, std::move(value_json)});
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* window = static_cast<Window*>(self);
  PendingReply pending{webkit_script_message_reply_ref(reply), jsc_value_get_context(message)};
  std::string name;
  std::optional<std::string> arguments = "{}";
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (jsc_value_is_string(cmd)) name = string_bytes(cmd);
    g_object_unref(cmd);
    JSCValue* args = jsc_value_object_get_property(message, "args");
    if (jsc_value_is_string(args)) {
      arguments = string_bytes(args);
    } else if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
      arguments.reset();  // anything but JSON text counts as a raw payload
    }
    g_object_unref(args);
  }
  if (name.empty()) {
    window->answer(pending, false, json_text("The message names no command."));
    return TRUE;
  }
  window->handle_command(name, arguments, pending);
  return TRUE;
}

void Window::handle_command(const std::string& name, const std::optional<std::string>& arguments,
                            PendingReply pending) {
  if (name.rfind("plugin:", 0) == 0) {
    if (!handle_builtin(name, arguments, pending)) {
      answer(pending, false, json_text(name + " not allowed"));
    }
    return;
  }
  std::optional<app::Answer> result;
  try {
    result = app::dispatch_command(name, arguments, *this, *state_);
  } catch (const Failure& error) {
    result = app::Answer{false, json_text(error.text())};
  } catch (const std::exception& error) {
    result = app::Answer{false, json_text(error.what())};
  }
  if (!result) result = app::Answer{false, json_text(app::command_not_found_text(name))};
  answer(pending, result->ok, result->json);
}

namespace {

json parse_arguments(const std::optional<std::string>& arguments) {
  if (!arguments) throw Failure("expected JSON arguments but the call used a bytes payload");
  try {
    json parsed = json::parse(*arguments);
    if (!parsed.is_object()) throw Failure("the arguments must be a JSON object");
    return parsed;
  } catch (const json::exception& error) {
    throw Failure(error.what());
  }
}

// GTK file patterns are case-sensitive; "png" becomes "*.[pP][nN][gG]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace

bool Window::handle_builtin(const std::string& name, const std::optional<std::string>& arguments,
                            PendingReply pending) {
  const bool known = name == "plugin:dialog|open" || name == "plugin:dialog|save" ||
                     name == "plugin:path|resolve_directory" || name == "plugin:path|join";
  if (!known) return false;
  json args;
  try {
    args = parse_arguments(arguments);
    if (name == "plugin:path|resolve_directory") {
      if (!args.contains("directory") || !args["directory"].is_number_integer() || args["directory"] != 7) {
        throw Failure("unknown path");
      }
      answer(pending, true, json_text(download_folder().string()));
    } else if (name == "plugin:path|join") {
      std::vector<std::string> parts;
      if (!args.contains("paths") || !args["paths"].is_array()) throw Failure("missing required key paths");
      for (const auto& part : args["paths"]) {
        if (!part.is_string()) throw Failure("invalid type: expected a string");
        parts.push_back(part.get<std::string>());
      }
      answer(pending, true, json_text(join_paths(parts)));
    } else {
      const json options = args.contains("options") && args["options"].is_object() ? args["options"] : json::object();
      open_file_dialog(options, name == "plugin:dialog|save", pending);
    }
  } catch (const Failure& error) {
    answer(pending, false, json_text(error.text()));
  }
  return true;
}

void Window::open_file_dialog(const json& options, bool save, PendingReply pending) {
  const bool directory = !save && options.value("directory", false);
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window_), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
      const fs::path initial = options["defaultPath"].get<std::string>();
      if (initial.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, initial.parent_path().c_str());
      if (initial.has_filename()) gtk_file_chooser_set_current_name(chooser, initial.filename().c_str());
    }
  }
  if (!directory && options.contains("filters") && options["filters"].is_array()) {
    for (const auto& entry : options["filters"]) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.value("name", std::string("Files")).c_str());
      if (entry.contains("extensions") && entry["extensions"].is_array()) {
        for (const auto& extension : entry["extensions"]) {
          if (extension.is_string()) {
            gtk_file_filter_add_pattern(filter, any_case_pattern(extension.get<std::string>()).c_str());
          }
        }
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }

  // Only the reply waits for the user: nothing of the page's JavaScript.
  struct Ask {
    Window* window;
    WebKitScriptMessageReply* reply;
  };
  auto* ask = new Ask{this, pending.reply};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<Ask> asked(static_cast<Ask*>(data));
                     std::string answer = "null";
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
                       if (path != nullptr) answer = json_text(path);
                       g_free(path);
                     }
                     asked->window->answer_later(asked->reply, true, std::move(answer));
                     g_object_unref(native);
                   }),
                   ask);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// --- navigation, printing, downloads -------------------------------------------

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (target.rfind("vestrel://app/", 0) == 0) {
    webkit_policy_decision_use(decision);
  } else if (target.rfind("blob:", 0) == 0 || target.rfind("data:", 0) == 0) {
    // Files the page builds itself (CSV exports) are saved, never shown.
    webkit_policy_decision_download(decision);
  } else {
    // Links, dropped files and anything else never replace the page.
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

namespace {

// The reports' sheet: US Letter, landscape, half an inch on every side.
void use_report_page_setup(WebKitPrintOperation* operation) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* letter = gtk_paper_size_new(GTK_PAPER_NAME_LETTER);
  gtk_page_setup_set_paper_size(setup, letter);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_LANDSCAPE);
  gtk_page_setup_set_top_margin(setup, 0.5, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup, 0.5, GTK_UNIT_INCH);
  gtk_page_setup_set_left_margin(setup, 0.5, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(setup, 0.5, GTK_UNIT_INCH);
  webkit_print_operation_set_page_setup(operation, setup);
  gtk_paper_size_free(letter);
  g_object_unref(setup);
}

}  // namespace

gboolean Window::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  use_report_page_setup(operation);
  return FALSE;  // the web view then opens its print dialog with this setup
}

namespace {

// What the window keeps about one download while it runs.
struct DownloadRecord {
  std::string suggested;
  fs::path destination;
  std::string failure;
  bool failed = false;
};

constexpr const char* kDownloadRecordKey = "vestrel-download";

DownloadRecord& download_record(WebKitDownload* download) {
  return *static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), kDownloadRecordKey));
}

}  // namespace

void Window::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_object_set_data_full(G_OBJECT(download), kDownloadRecordKey, new DownloadRecord,
                         [](gpointer record) { delete static_cast<DownloadRecord*>(record); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

// The name is claimed by creating the file, so two downloads of one name at
// once can never be given the same free name; the download may then replace
// exactly that empty file and nothing else.
gboolean Window::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* window = static_cast<Window*>(self);
  DownloadRecord& record = download_record(download);
  record.suggested = suggested ? suggested : "";
  const fs::path folder = download_folder();
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a failure shows in the reservation's error
  const DownloadReservation reservation = reserve_download_path(folder, record.suggested, window->held_downloads_);
  if (!reservation.error.empty()) {
    record.failure = reservation.error;
    webkit_download_cancel(download);
    return TRUE;
  }
  record.destination = reservation.path;
  window->held_downloads_.insert(reservation.path);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, file_uri(reservation.path).c_str());
  return TRUE;
}

void Window::on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  DownloadRecord& record = download_record(download);
  record.failed = true;
  // A name that could not be claimed cancels the download; its reason is
  // the one worth telling, not the cancellation.
  if (record.failure.empty()) record.failure = error != nullptr ? error->message : "the download failed";
}

void Window::on_download_finished(WebKitDownload* download, gpointer self) {
  auto* window = static_cast<Window*>(self);
  DownloadRecord& record = download_record(download);
  if (!record.destination.empty()) {
    window->held_downloads_.erase(record.destination);
    // A download that failed before writing leaves its claimed file empty;
    // the empty file goes, anything with content stays.
    std::error_code error;
    const bool empty_file = fs::is_regular_file(record.destination, error) && fs::file_size(record.destination, error) == 0;
    if (record.failed && empty_file && !error) fs::remove(record.destination, error);
  }
  if (record.failed) window->tell_page_download_failed(record.suggested, record.failure);
  if (window->hooks_.on_download_ended) {
    const DownloadEnd end{record.suggested, record.destination, !record.failed, record.failure};
    window->hooks_.on_download_ended(*window, end);
  }
}

// The page shows a notice for every failed download (the exports cannot
// learn of it otherwise: a download runs after the click has returned).
void Window::tell_page_download_failed(const std::string& file_name, const std::string& reason) {
  if (view_ == nullptr) return;
  const json detail = {{"fileName", file_name}, {"reason", reason}};
  const std::string script = "window.dispatchEvent(new CustomEvent('vestrel-download-failed', { detail: " +
                             detail.dump(-1, ' ', true, json::error_handler_t::replace) + " }));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<Window*>(self);
  if (event != WEBKIT_LOAD_FINISHED || window->loaded_once_) return;
  window->loaded_once_ = true;
  if (window->hooks_.on_page_loaded) window->hooks_.on_page_loaded(*window);
}

// The page's alert and confirm questions (a restore's among them) in a
// dialog of the program's own over the window, titled as its other dialogs
// are: the web view's own is drawn inside the page and titled "JavaScript - "
// and the page's address. The page waits for the answer as it does for the
// web view's dialog; a dialog closed without OK is a confirm answered no.
// A prompt, which the page never asks, stays the web view's. The page asks
// in the books' language, and the buttons say it in the same one, as the
// start's own dialog does (GTK's would follow the process's locale).
gboolean Window::on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer self) {
  auto* window = static_cast<Window*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  if ((type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) || window->window_ == nullptr) {
    return FALSE;
  }
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window->window_),
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                             webkit_script_dialog_get_message(script));
  const bool spanish = window->state_ != nullptr && app::books_language(window->state_->claim) == app::BooksLanguage::spanish;
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), spanish ? "_Cancelar" : "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), spanish ? "_Aceptar" : "_OK", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), window->context_.title.c_str());
  set_window_icon(GTK_WINDOW(dialog), window->context_);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The page's question is answered once the dialog goes, however it goes.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* answered, gint response, gpointer data) {
                     auto* asked = static_cast<WebKitScriptDialog*>(data);
                     if (webkit_script_dialog_get_dialog_type(asked) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
                       webkit_script_dialog_confirm_set_confirmed(asked, response == GTK_RESPONSE_OK);
                     }
                     gtk_widget_destroy(GTK_WIDGET(answered));
                   }),
                   script);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* asked = static_cast<WebKitScriptDialog*>(data);
                     webkit_script_dialog_close(asked);
                     webkit_script_dialog_unref(asked);
                   }),
                   webkit_script_dialog_ref(script));
  gtk_widget_show(dialog);
  return TRUE;
}

// --- building the window -------------------------------------------------------

void Window::create() {
  web_context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web_context_, kScheme, serve_app_file, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, kAssetScheme, serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vestrel", G_CALLBACK(on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "print", G_CALLBACK(on_print), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  // A crashed page comes back at the start page instead of leaving the
  // window blank; the backend and its data are untouched by such a crash.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_load_uri(view, kStartUri);
                   }),
                   nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), context_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), context_.width, context_.height);
  GdkGeometry hints{};
  hints.min_width = context_.min_width;
  hints.min_height = context_.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  set_window_icon(GTK_WINDOW(window_), context_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  closed_handler_ =
      g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  gtk_widget_show_all(window_);
  webkit_web_view_load_uri(view_, kStartUri);
}

std::optional<int> Window::set_up(app::DataFolderClaim& claim) {
  try {
    state_ = app::setup_app(claim);
    return std::nullopt;
  } catch (const app::SetupError& error) {
    // The page serves no command without the books: the window goes with it,
    // before the loop that shows the failure could hand the page's first
    // question to it, and without ending a loop that has not started.
    g_signal_handler_disconnect(window_, closed_handler_);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    view_ = nullptr;
    // The folder is still this process's while its language is read.
    return end_failed_start(context_, error, app::books_language(claim));
  }
}

// No window, and so no dialog, can tell why a start failed: the line on
// standard error is all there is, as for vestrel-cmd. The start runs as with
// a display, so that its line says what the window would have shown (an
// unfinished restore refused, a damaged note), and the books it opened close
// again.
int Window::start_without_display() {
  try {
    app::DataFolderClaim claim = app::claim_data_folder(*this);
    (void)app::setup_app(claim);
  } catch (const app::AlreadyOpenError&) {
    std::cerr << app::kAlreadyOpenText << std::endl;
    return app::kAlreadyOpenExitStatus;
  } catch (const app::SetupError& error) {
    std::cerr << app::setup_failure_message(error) << std::endl;
  }
  return app::kStartUpFailedExitStatus;
}

// --- test harness access ---------------------------------------------------------

void call_page_function(Window& window, const std::string& body,
                        std::function<void(bool ok, const std::string& result)> done) {
  auto* callback = new std::function<void(bool, const std::string&)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      window.view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, const std::string&)>> finish(
            static_cast<std::function<void(bool, const std::string&)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          const std::string text = error ? error->message : "script failed";
          g_clear_error(&error);
          (*finish)(false, text);
          return;
        }
        gchar* text = jsc_value_to_json(value, 0);
        const std::string out = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*finish)(true, out);
      },
      callback);
}

void save_snapshot(Window& window, const fs::path& png, std::function<void(const std::string& error)> done) {
  struct Job {
    fs::path png;
    std::function<void(const std::string&)> done;
  };
  auto* job = new Job{png, std::move(done)};
  webkit_web_view_get_snapshot(
      window.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> finish(static_cast<Job*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          const std::string text = error ? error->message : "snapshot failed";
          g_clear_error(&error);
          finish->done(text);
          return;
        }
        const cairo_status_t status = cairo_surface_write_to_png(surface, finish->png.c_str());
        cairo_surface_destroy(surface);
        finish->done(status == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(status));
      },
      job);
}

void print_to_pdf(Window& window, const fs::path& pdf, std::function<void(const std::string& error)> done) {
  WebKitPrintOperation* operation = webkit_print_operation_new(window.view());
  use_report_page_setup(operation);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  struct Job {
    std::function<void(const std::string&)> done;
    std::string error;
  };
  auto* job = new Job{std::move(done), ""};
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     static_cast<Job*>(data)->error = error != nullptr ? error->message : "printing failed";
                   }),
                   job);
  // "finished" follows a failure too, and comes once the file is written.
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer data) {
                     std::unique_ptr<Job> ended(static_cast<Job*>(data));
                     ended->done(ended->error);
                     g_object_unref(finished);
                   }),
                   job);
  webkit_print_operation_print(operation);
}

void quit(Window& window, int code) { window.request_exit(code); }

// --- start-up --------------------------------------------------------------------

int run_with_hooks(const TestHooks& hooks) {
  // The front-end is decompressed while GTK starts and the web process is
  // launched, so that the page's requests find it ready; without a thread
  // for it, the first request decompresses it.
  std::jthread frontend;
  try {
    frontend = std::jthread(prepare_frontend_files);
  } catch (const std::system_error&) {
  }
  // Build the compiled-in context on a thread of its own with a large stack.
  ContextThread slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8u * 1024u * 1024u);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, context_thread_main, &slot);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::cerr << "unable to create thread with 8MiB stack" << std::endl;
    return app::kStartUpFailedExitStatus;
  }
  pthread_join(thread, nullptr);
  if (slot.failed) {
    std::cerr << "failed to create the generated application context" << std::endl;
    return app::kStartUpFailedExitStatus;
  }

  Window window(std::move(slot.context), hooks);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while running the Vestrel application: cannot open the display" << std::endl;
    return window.start_without_display();
  }
  g_set_prgname(std::string(kAppIdentifier).c_str());
  g_set_application_name("Vestrel");

  // The data folder is this process's before the window shows: a second
  // launch only says that the program is open and ends, having touched
  // nothing in the folder.
  std::optional<app::DataFolderClaim> claim;
  try {
    claim.emplace(app::claim_data_folder(window));
  } catch (const app::AlreadyOpenError&) {
    show_already_open(window.context());
    return app::kAlreadyOpenExitStatus;
  } catch (const app::SetupError& error) {
    // No folder of this process's own to read the books' language from.
    return end_failed_start(window.context(), error, app::BooksLanguage::unknown);
  }
  window.create();
  // The window exists; no command is served until set-up has finished, as
  // both run on this thread and the loop has not started yet.
  if (const std::optional<int> failed = window.set_up(*claim)) return *failed;
  gtk_main();
  return window.exit_code();
}

int run() { return run_with_hooks(TestHooks{}); }

}  // namespace vestrel::platform
