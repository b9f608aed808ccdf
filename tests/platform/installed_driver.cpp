// The installed program's window test drives the program as it is installed,
// with nothing of the tests compiled in: this library is preloaded into it
// (LD_PRELOAD) and takes the place of gtk_main, so that once the program's
// own window is up it finds the web view in it and, through the page,
//
//   VESTREL_DRIVER_STEP=first: accepts the legal terms, sets the church up,
//     signs in as a user would and opens every screen of the sidebar, each of
//     which must show its heading and a body, with no script error;
//   VESTREL_DRIVER_STEP=again: signs in to the books the first start made and
//     finds the church's name in the header;
//
// checks that the page's stylesheet applied (the front-end came out of the
// program itself), asks xprop for the window's WM_CLASS, which must name
// VESTREL_DRIVER_WM_CLASS (the desktop entry's StartupWMClass), saves a
// picture in VESTREL_DRIVER_PICTURE and quits through the page's own
// command. It prints one line per failure ("FAILED: ...") and "driver
// passed" when there are none; the program's exit status is the test's too.
#include <memory>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "platform/driver_support.h"
#include "platform/page_helpers.h"

namespace {

using nlohmann::json;
using namespace vestrel::testing::driver;

WebKitWebView* view = nullptr;
GtkWidget* toplevel = nullptr;

const char* const kFirstStart = R"JS(
const errors = [];
window.addEventListener('error', (e) => errors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));
// A busy machine may take long to draw the first page: two minutes, as the
// smoke test allows.
for (let i = 0; i < 2400 && !document.querySelector('.auth-card'); i++) await sleep(50);
await until('the start page', () => document.querySelector('.auth-card'));
const background = getComputedStyle(document.body).backgroundColor;
await post('accept_legal_terms', { input: { termsVersion: '2026-05-22.1', language: 'English', accepted: true } });
await post('create_initial_setup', { input: {
  churchName: 'Grace Church', address: '12 Oak Street', city: 'Springfield', state: 'IL', zipCode: '62701',
  phone: '', email: '', dateFormat: 'Auto', logoPath: '', defaultLanguage: 'English',
  fullName: 'Ada Admin', username: 'admin', password: 'admin password' } });
await acceptTermsAndSignIn('admin', 'admin password');
const screens = [];
const names = [...document.querySelectorAll('aside.sidebar nav button')].map((b) => b.textContent.trim());
for (const name of names) {
  await openPage(name);
  await sleep(300);
  const workspace = document.querySelector('section.workspace');
  const body = [...workspace.children].filter((c) => !c.matches('header.topbar'));
  screens.push({ name, shown: document.querySelector('.topbar h1')?.textContent === name,
                 body: body.reduce((n, c) => n + c.textContent.trim().length, 0) });
}
await openPage('Dashboard');
return { background, screens, errors };
)JS";

const char* const kAgain = R"JS(
const login = await until('the sign-in form', () => document.querySelector('form.login-form'));
const background = getComputedStyle(document.body).backgroundColor;
type(field('Username', login), 'admin');
type(field('Password', login), 'admin password');
button('Sign in', login).click();
await until('the Dashboard', () => document.querySelector('.topbar h1')?.textContent === 'Dashboard');
return { background, church: document.querySelector('.topbar .eyebrow')?.textContent ?? '' };
)JS";

// The window's WM_CLASS as the X server holds it, in xprop's words.
std::string wm_class_from_xprop() {
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(toplevel)));
  gchar* argv[] = {const_cast<gchar*>("xprop"), const_cast<gchar*>("-id"), const_cast<gchar*>(xid.c_str()),
                   const_cast<gchar*>("WM_CLASS"), nullptr};
  gchar* out = nullptr;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, nullptr, &error)) {
    const std::string text = std::string("xprop did not run: ") + (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return text;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void finish() {
  const std::string wm_class = wm_class_from_xprop();
  std::cout << "xprop: " << wm_class << std::endl;
  // WM_CLASS(STRING) = "instance", "Class"
  const std::string wanted = env("VESTREL_DRIVER_WM_CLASS");
  const std::string prefix = "WM_CLASS(STRING) = \"";
  const std::string suffix = "\", \"" + wanted + "\"";
  expect(!wanted.empty() && wm_class.size() > prefix.size() + suffix.size() && wm_class.rfind(prefix, 0) == 0 &&
             wm_class.compare(wm_class.size() - suffix.size(), suffix.size(), suffix) == 0,
         "the window's class is the desktop entry's StartupWMClass " + wanted);
  const std::string picture = env("VESTREL_DRIVER_PICTURE");
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> path(static_cast<std::string*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          expect(false, std::string("the picture was taken: ") + (error != nullptr ? error->message : ""));
          g_clear_error(&error);
        } else {
          if (!path->empty()) cairo_surface_write_to_png(surface, path->c_str());
          cairo_surface_destroy(surface);
        }
        for (const auto& failure : failures) std::cout << "FAILED: " << failure << std::endl;
        if (failures.empty()) std::cout << "driver passed" << std::endl;
        // The page's own way out; the program's status then says whether all passed.
        run_in_page(view,
                    std::string(vestrel::testing::kPageHelpers) +
                        (failures.empty() ? "await post('quit_app', {}); return true;" : "return false;"),
                    [](const PageResult&) {
                      if (!failures.empty()) std::_Exit(1);
                    });
      },
      new std::string(picture));
}

void checked(const PageResult& answered) {
  std::cout << "page: " << answered.text << std::endl;
  if (!answered.ok) give_up("the page script failed: " + answered.text);
  const json result = json::parse(answered.text, nullptr, false);
  if (!result.is_object()) give_up("the page answered no object");
  expect(result.value("background", "") == "rgb(244, 247, 251)", "the stylesheet set the application background");
  if (env("VESTREL_DRIVER_STEP") == "again") {
    expect(result.value("church", "") == "Grace Church", "the books of the first start opened again");
  } else {
    expect(result.value("errors", json::array()).empty(), "no script error on any screen");
    // Every screen of the Admin's sidebar, in its order, each with its
    // heading and a body.
    std::vector<std::string> names;
    for (const json& screen : result.value("screens", json::array())) {
      const std::string name = screen.value("name", "");
      names.push_back(name);
      expect(screen.value("shown", false), "the screen " + name + " showed its heading");
      expect(screen.value("body", 0) > 0, "the screen " + name + " showed a body");
    }
    const std::vector<std::string> all = {
        "Dashboard", "Donations", "Weekly Batches", "Monthly Close", "Annual Close", "Transactions",
        "Internal Transfers", "Expenses", "Donors", "Funds", "Accounts", "Reports", "Audit Log",
        "Annual Statements", "Backup", "Help", "Settings"};
    expect(names == all, "the sidebar listed every screen");
  }
  finish();
}

gboolean look_for_view(gpointer) {
  const ProgramWindow found = find_program_window();
  view = found.view;
  toplevel = found.toplevel;
  if (view == nullptr || webkit_web_view_is_loading(view)) return G_SOURCE_CONTINUE;
  const std::string script = env("VESTREL_DRIVER_STEP") == "again" ? kAgain : kFirstStart;
  run_in_page(view, std::string(vestrel::testing::kPageHelpers) + script, checked);
  return G_SOURCE_REMOVE;
}

}  // namespace

// A lost event must still end the run, with a word, before the test
// runner's own limit.
extern "C" void gtk_main() {
  run_program_loop([] { g_timeout_add(100, look_for_view, nullptr); }, 240, "the installed window did not finish in time");
}
