// Start-up of the real window against a bare WebKitGTK page: the time from
// starting a process to the first answer its page gets on the command
// channel. The window is the program itself (front-end compiled in, the
// data folder opened, the page's early start-up questions); the bare page is
// a GTK window with one web view that loads a small static page, which posts
// one message and gets one reply.
//
// Each sample is a fresh process (this program started again with
// --vestrel-child), the two kinds alternating pair by pair with the order
// swapped every other pair, so that the machine's load meets both alike. The
// moment of the first answer is taken where the reply is handed to WebKit
// (the link wraps `webkit_script_message_reply_return_value`), the same spot
// for both. Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view kChildFlag = "--vestrel-child";
// The child reports the moment of its first answer on this descriptor.
constexpr int kReportFd = 3;
constexpr int kPairs = 21;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool answered = false;

}  // namespace

// Every reply of either page passes here; the first is reported and ends the
// process's event loop.
extern "C" void __real_webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value);
extern "C" void __wrap_webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  __real_webkit_script_message_reply_return_value(reply, value);
  if (answered) return;
  answered = true;
  const std::string line = std::to_string(now_ns()) + "\n";
  if (::write(kReportFd, line.data(), line.size()) < 0) std::_Exit(4);
  ::close(kReportFd);
  g_idle_add(
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

namespace {

constexpr const char* kBarePage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Vestrel</title></head>
<body><div id="root"></div><script>
window.webkit.messageHandlers.vestrel
  .postMessage({ cmd: "has_accepted_legal_terms", args: "{}" })
  .then((answer) => { document.getElementById("root").textContent = String(answer.value); });
</script></body></html>)";

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), R"({"ok":true,"value":false})");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

int run_bare_page() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vestrel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vestrel", G_CALLBACK(on_bare_message), nullptr);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kBarePage, "about:blank");
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(context);
  return 0;
}

int run_child(std::string_view what) {
  // A page that never answers fails the run instead of hanging it.
  g_timeout_add_seconds(
      60, [](gpointer) -> gboolean { std::_Exit(3); }, nullptr);
  if (what == "window") {
    // As the program's own main does.
    vestrel::app::prepare_process_heap();
    return vestrel::platform::run_with_hooks(vestrel::platform::TestHooks{});
  }
  if (what == "bare") return run_bare_page();
  return 2;
}

// Starts this program as a child of the given kind and answers the
// milliseconds from just before the start to its page's first answer.
double start_to_first_answer_ms(std::string_view what) {
  int report[2];
  if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end closes first: it may be the very number the report takes.
  posix_spawn_file_actions_addclose(&actions, report[0]);
  posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
  std::string flag(kChildFlag), mode(what);
  char* arguments[] = {const_cast<char*>("bench_window_start"), flag.data(), mode.data(), nullptr};
  const std::int64_t started = now_ns();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  if (spawned != 0) {
    ::close(report[0]);
    throw std::runtime_error("cannot start the child");
  }
  std::string text;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  long long answered_at = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lld", &answered_at) != 1) {
    throw std::runtime_error("the " + mode + " child failed (status " + std::to_string(status) + ")");
  }
  return static_cast<double>(answered_at - started) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Figures {
  double window_ms = 0;
  double bare_ms = 0;
  double ratio = 0;
  int pairs = 0;
};
std::vector<Figures> figures;

void BM_WindowStartToFirstAnswer(benchmark::State& run) {
  for (auto _ : run) {
    // Untimed: the first window creates the data folder's book.
    start_to_first_answer_ms("window");
    start_to_first_answer_ms("bare");
    std::vector<double> windows, bares, ratios;
    for (int i = 0; i < kPairs; ++i) {
      double window = 0, bare = 0;
      if (i % 2 == 0) {
        window = start_to_first_answer_ms("window");
        bare = start_to_first_answer_ms("bare");
      } else {
        bare = start_to_first_answer_ms("bare");
        window = start_to_first_answer_ms("window");
      }
      windows.push_back(window);
      bares.push_back(bare);
      ratios.push_back(window / bare);
    }
    const Figures result{median(windows), median(bares), median(ratios), kPairs};
    run.SetIterationTime(result.window_ms / 1000);
    run.counters["window_ms"] = result.window_ms;
    run.counters["bare_ms"] = result.bare_ms;
    run.counters["ratio"] = result.ratio;
    run.counters["pairs"] = result.pairs;
    figures.push_back(result);
  }
}
BENCHMARK(BM_WindowStartToFirstAnswer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The window's data, cache and settings go into a throw-away folder, as in
// the window smoke test.
std::filesystem::path private_data_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vestrel-window-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kChildFlag) return run_child(argv[2]);
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr, "bench_window_start needs a display; run it under xvfb-run -a\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::filesystem::path home = private_data_home();
  benchmark::RunSpecifiedBenchmarks();
  for (const Figures& result : figures) {
    std::printf("\nwindow start to first answer / bare WebKitGTK page (%d pairs, medians)\n", result.pairs);
    std::printf("window %.1f ms   bare page %.1f ms   ratio %.2f (goal <= 1.1)\n", result.window_ms, result.bare_ms,
                result.ratio);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}
