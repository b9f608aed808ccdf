// vestrel-window-smoke: opens the real window (under Xvfb in the test run),
// waits for the start page, then checks from inside the page that the
// stylesheet applied, that the policy refuses an inline script and a file:
// image, that logos come only from the logos folder, that commands travel
// through the real channel, that CSV downloads pick free names in the
// Download folder and that the page cannot navigate away. Saves a
// screenshot as a test artifact.
//
//   vestrel-window-smoke ARTIFACT_DIR        (XDG_DATA_HOME names the data)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include <cairo.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void write_png(const fs::path& path, double red) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, red, 0.3, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

std::string page_script(const std::string& file_url, const std::string& logo, const std::string& outside,
                        const std::string& escaping_link) {
  json values = {{"fileUrl", file_url}, {"logo", logo}, {"outside", outside}, {"link", escaping_link}};
  return "const v = " + values.dump() + R"JS(;
const result = {};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
for (let i = 0; i < 200 && !document.querySelector('.auth-card'); i++) await sleep(50);
result.rendered = !!document.querySelector('.auth-card');
result.background = getComputedStyle(document.body).backgroundColor;
result.width = window.innerWidth;
result.height = window.innerHeight;
result.secure = window.isSecureContext;
const violations = [];
document.addEventListener('securitypolicyviolation', (e) =>
  violations.push({ directive: e.violatedDirective, blocked: e.blockedURI }));
window.__inlineRan = false;
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true;';
document.body.appendChild(s);
const loadImage = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve('loaded');
  img.onerror = () => resolve('refused');
  img.src = src;
});
const asset = (p) => 'asset://localhost/' + encodeURIComponent(p);
result.fileImage = await loadImage(v.fileUrl);
result.otherOrigin = await loadImage('http://127.0.0.1:9/logo.png');
result.logo = await loadImage(asset(v.logo));
result.outside = await loadImage(asset(v.outside));
result.link = await loadImage(asset(v.link));
result.dotdot = await loadImage(asset(v.logo.replace(/[^/]+$/, '../../outside.png')));
await sleep(200);
result.inlineRan = window.__inlineRan;
result.violations = violations;
const post = (cmd, args) => window.webkit.messageHandlers.vestrel.postMessage({ cmd, args: JSON.stringify(args) });
result.isConfigured = await post('is_configured', {});
result.unknown = await post('no_such_command', {});
result.builtinRefused = await post('plugin:window|close', {});
result.join = await post('plugin:path|join', { paths: ['/data', 'report.csv'] });
result.downloadDir = await post('plugin:path|resolve_directory', { directory: 7 });
// Two CSV downloads of the same name, as the exports make them.
for (const text of ['first\n', 'second\n']) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
  a.download = 'report.csv';
  document.body.appendChild(a);
  a.click();
  a.remove();
  await sleep(300);
}
// A dropped file or a link elsewhere must not replace the page.
location.href = v.fileUrl;
await sleep(300);
result.stillHome = location.href;
return result;
)JS";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Checks {
  std::vector<std::string> failures;
  void expect(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vestrel-window-smoke ARTIFACT_DIR\n";
    return 2;
  }
  const fs::path artifacts = argv[1];
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home == nullptr || *data_home == '\0') {
    std::cerr << "XDG_DATA_HOME must name a temporary folder for this test\n";
    return 2;
  }
  fs::create_directories(artifacts);
  const fs::path data_dir = fs::path(data_home) / "org.vestrel.desktop";
  fs::create_directories(data_dir / "logos");
  const fs::path logo = data_dir / "logos" / "church-logo-1.png";
  const fs::path outside = fs::path(data_home) / "outside.png";
  const fs::path link = data_dir / "logos" / "escape.png";
  // The Download folder comes from the user-dirs file under XDG_CONFIG_HOME.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const fs::path downloads = fs::path(data_home) / "downloads";
  if (config_home != nullptr) {
    fs::create_directories(config_home);
    std::ofstream(fs::path(config_home) / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
  }
  fs::create_directories(downloads);
  std::ofstream(downloads / "report.csv") << "kept\n";
  write_png(logo, 0.9);
  write_png(outside, 0.1);
  fs::remove(link);
  fs::create_symlink(outside, link);

  int status = 1;
  vestrel::platform::TestHooks hooks;
  hooks.on_page_loaded = [&](vestrel::platform::Window& window) {
    const std::string script = page_script("file://" + outside.string(), logo.string(), outside.string(), link.string());
    vestrel::platform::call_page_function(window, script, [&](bool ok, const std::string& text) {
      Checks checks;
      json r;
      if (!ok) {
        checks.failures.push_back("page script failed: " + text);
      } else {
        r = json::parse(text);
        std::cout << "page report: " << r.dump() << std::endl;
        checks.expect(r["rendered"] == true, "the start page rendered");
        checks.expect(r["background"] == "rgb(244, 247, 251)", "the stylesheet set the application background");
        checks.expect(r["width"] == 1280 && r["height"] == 820, "the window opened at 1280 x 820");
        checks.expect(r["secure"] == true, "the page is a secure context");
        checks.expect(r["inlineRan"] == false, "the inline script was refused");
        checks.expect(r["fileImage"] == "refused", "the file: image was refused");
        checks.expect(r["otherOrigin"] == "refused", "an image from another origin was refused");
        bool script_violation = false, other_violation = false;
        for (const auto& v : r["violations"]) {
          const std::string directive = v.value("directive", "");
          const std::string blocked = v.value("blocked", "");
          if (directive.rfind("script-src", 0) == 0) script_violation = true;
          if (directive.rfind("img-src", 0) == 0 && blocked.rfind("http://127.0.0.1", 0) == 0) other_violation = true;
        }
        checks.expect(script_violation, "the policy reported the inline script");
        // WebKit refuses a file: image from this scheme before the policy is
        // asked; the policy's image rule shows itself on another origin.
        checks.expect(other_violation, "the policy reported the image from another origin");
        checks.expect(r["logo"] == "loaded", "a logo inside the logos folder loads");
        checks.expect(r["outside"] == "refused", "a file outside the logos folder is not served");
        checks.expect(r["link"] == "refused", "a link out of the logos folder is not served");
        checks.expect(r["dotdot"] == "refused", "a path with .. is not served");
        const json& configured = r["isConfigured"];
        const bool answered = configured.value("ok", false) && configured["value"].is_boolean();
        const bool not_yet = !configured.value("ok", true) && configured["value"] == "Command is_configured not found";
        checks.expect(answered || not_yet, "is_configured answered through the channel");
        checks.expect(r["unknown"] == json{{"ok", false}, {"value", "Command no_such_command not found"}},
                      "an unknown command is refused by name");
        checks.expect(r["builtinRefused"].value("ok", true) == false, "a built-in outside the four is refused");
        checks.expect(r["join"] == json{{"ok", true}, {"value", "/data/report.csv"}}, "paths join");
        checks.expect(r["downloadDir"] == json{{"ok", true}, {"value", downloads.string()}},
                      "the Download folder resolves");
        checks.expect(r["stillHome"] == "vestrel://app/index.html", "the page did not navigate away");
      }
      // The downloads finish on their own schedule; wait for both files.
      for (int i = 0; i < 300 && !(fs::exists(downloads / "report (1).csv") && fs::exists(downloads / "report (2).csv"));
           ++i) {
        g_usleep(100000);
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      }
      checks.expect(read_text(downloads / "report.csv") == "kept\n", "an existing download is not overwritten");
      const std::string first = read_text(downloads / "report (1).csv");
      const std::string second = read_text(downloads / "report (2).csv");
      checks.expect((first == "first\n" && second == "second\n") || (first == "second\n" && second == "first\n"),
                    "each download got a free name: '" + first + "' '" + second + "'");
      vestrel::platform::save_snapshot(window, artifacts / "window-smoke.png", [&, checks](const std::string& error) {
        Checks all = checks;
        all.expect(error.empty(), "screenshot saved: " + error);
        for (const auto& failure : all.failures) std::cerr << "FAILED: " << failure << std::endl;
        status = all.failures.empty() ? 0 : 1;
        vestrel::platform::quit(window, status);
      });
    });
  };

  // A page that never finishes loading must not hang the test run.
  g_timeout_add_seconds(
      120,
      [](gpointer) -> gboolean {
        std::cerr << "FAILED: the start page did not finish in time" << std::endl;
        std::exit(1);
      },
      nullptr);

  const int code = vestrel::platform::run_with_hooks(hooks);
  if (code != 0) return code;
  std::cout << (status == 0 ? "window smoke test passed" : "window smoke test failed") << std::endl;
  return status;
}
