// What the drivers preloaded into the real program (installed_driver.cpp,
// restore_driver.cpp) share: finding the program's web view, running a
// script in its page, and taking the program's gtk_main so that they can
// start once the program's own window is up.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vestrel::testing::driver {

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// What the driver found wrong so far, each printed as "FAILED: ..." at the end.
inline std::vector<std::string> failures;

inline void expect(bool ok, const std::string& what) {
  if (!ok) failures.push_back(what);
}

// Ends the program at once with status 1, after saying why.
[[noreturn]] inline void give_up(const std::string& why) {
  for (const auto& failure : failures) std::cout << "FAILED: " << failure << std::endl;
  std::cout << "FAILED: " << why << std::endl;
  std::_Exit(1);
}

inline WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_view(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// The program's web view and the window holding it, once both exist.
struct ProgramWindow {
  WebKitWebView* view = nullptr;
  GtkWidget* toplevel = nullptr;
};

inline ProgramWindow find_program_window() {
  ProgramWindow found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr && found.view == nullptr; item = item->next) {
    if (WebKitWebView* view = find_view(GTK_WIDGET(item->data))) found = {view, GTK_WIDGET(item->data)};
  }
  g_list_free(toplevels);
  return found;
}

// The result of a script run in the page: the value the page returned,
// held until the result goes, or the error's text.
struct PageResult {
  bool ok = false;
  std::string text;        // the value as JSON, or the error
  JSCValue* value = nullptr;  // the value itself, while `done` runs
};

// Runs `body` as an async function in the page; `done` gets its result.
inline void run_in_page(WebKitWebView* view, const std::string& body, void (*done)(const PageResult& result)) {
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto finish = reinterpret_cast<void (*)(const PageResult&)>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        PageResult answered;
        if (value == nullptr) {
          answered.text = error != nullptr ? error->message : "script failed";
          g_clear_error(&error);
          finish(answered);
          return;
        }
        gchar* text = jsc_value_to_json(value, 0);
        answered = {true, text != nullptr ? text : "null", value};
        g_free(text);
        finish(answered);
        g_object_unref(value);
      },
      reinterpret_cast<gpointer>(done));
}

// The program's own processes of WebKit (the web page's, the network's) are
// started from its environment: they are not driven, and a driver or a
// sanitizer's runtime preloaded there too would only weigh on them.
[[gnu::constructor]] static void keep_preload_to_the_program() { unsetenv("LD_PRELOAD"); }

// Called from the driver's gtk_main, which takes the program's: `start`
// runs once, before the program's loop does, and a lost event still ends
// the run with a word after `limit_seconds`.
inline void run_program_loop(void (*start)(), unsigned limit_seconds, const char* late) {
  static auto* const real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "gtk_main"));
  static bool started = false;
  if (!started) {
    started = true;
    start();
    g_timeout_add_seconds(limit_seconds, [](gpointer why) -> gboolean { give_up(static_cast<const char*>(why)); },
                          const_cast<char*>(late));
  }
  real();
}

}  // namespace vestrel::testing::driver
