// vestrel-test-host: serves the built front-end and the backend's command
// channel over HTTP on 127.0.0.1, so that browser tests drive the shipped
// page against the real backend. A test tool, not part of the product.
//
//   vestrel-test-host --dist DIR --data-dir DIR [--port N]
//
// Prints "port N" on standard output once it listens (port 0, the default,
// picks a free one). Endpoints:
//   GET  /...                   files of DIR; the start page gets the bridge
//                               script injected before its first script
//   GET  /__vestrel/bridge.js   the bridge: the same page-side API as the window
//   POST /__vestrel/invoke/NAME body: the raw JSON argument object
//                               answer: {"ok":bool,"value":<result or text>}
//   POST /__test/dialog         body: a JSON value queued as the answer of the
//                               next open/save dialog (null = cancelled)
//   POST /__test/download-dir   body: a JSON string, the Download folder
//   GET  /__test/state          {"calls":{name:count},"exitRequested":bool,
//                               "exitCode":n,"printRequests":n}
//   POST /__test/delay          body: milliseconds every command waits before
//                               it runs (lets a test press a button twice
//                               while a command is still pending)
// Commands run one at a time on the one server thread, as in the window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The page-side bridge: the same object the desktop window gives the page, a
// script message handler "vestrel" whose postMessage({cmd, args}) answers a
// promise of the envelope {ok, value}; `args` is the argument object's JSON
// text. Here each message becomes one HTTP request to this host.
constexpr const char* kBridgeScript = R"JS((function () {
  "use strict";
  const vestrel = {
    postMessage: async function (message) {
      const response = await fetch("/__vestrel/invoke/" + encodeURIComponent(message.cmd), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: typeof message.args === "string" ? message.args : JSON.stringify(message.args || {}),
      });
      return response.json();
    },
  };
  window.webkit = Object.freeze({ messageHandlers: Object.freeze({ vestrel: Object.freeze(vestrel) }) });
})();
)JS";

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

class TestHost : public vestrel::app::Host {
 public:
  explicit TestHost(fs::path data_dir) : data_dir_(std::move(data_dir)) {}
  fs::path app_data_dir() override { return data_dir_; }
  void print_current_window() override { ++print_requests; }
  void request_exit(int code) override {
    exit_requested = true;
    exit_code = code;
  }
  int print_requests = 0;
  bool exit_requested = false;
  int exit_code = 0;

 private:
  fs::path data_dir_;
};

struct Request {
  std::string method;
  std::string path;
  std::string body;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".json", "application/json"},
      {".ico", "image/x-icon"},              {".woff2", "font/woff2"}};
  const auto found = types.find(file.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

class Server {
 public:
  Server(fs::path dist, TestHost& host, vestrel::app::State& state)
      : dist_(std::move(dist)), host_(host), state_(state) {}

  Response handle(const Request& request) {
    std::string path = request.path.substr(0, request.path.find('?'));
    if (request.method == "POST" && path.rfind("/__vestrel/invoke/", 0) == 0) {
      return invoke(percent_decode(path.substr(std::strlen("/__vestrel/invoke/"))), request.body);
    }
    if (request.method == "GET" && path == "/__vestrel/bridge.js") {
      return {200, "text/javascript; charset=utf-8", kBridgeScript};
    }
    if (path.rfind("/__test/", 0) == 0) return test_endpoint(request.method, path, request.body);
    if (request.method != "GET") return {405, "text/plain", "method not allowed"};
    return serve_file(path);
  }

 private:
  Response invoke(const std::string& name, const std::string& body) {
    ++calls_[name];
    if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    const std::string arguments = body.empty() ? "{}" : body;
    if (name.rfind("plugin:", 0) == 0) return builtin(name, arguments);
    auto answer = vestrel::app::dispatch_command(name, arguments, host_, state_);
    if (!answer) answer = vestrel::app::Answer{false, json_text(vestrel::app::command_not_found_text(name))};
    return {200, "application/json",
            std::string("{\"ok\":") + (answer->ok ? "true" : "false") + ",\"value\":" + answer->json + "}"};
  }

  static Response ok(const json& value) { return {200, "application/json", json_text({{"ok", true}, {"value", value}})}; }
  static Response fail(const std::string& text) {
    return {200, "application/json", json_text({{"ok", false}, {"value", text}})};
  }

  // The framework's built-in commands that the front-end uses: the dialogs
  // answer what the test queued, the paths are computed here.
  Response builtin(const std::string& name, const std::string& arguments) {
    json args = json::parse(arguments, nullptr, false);
    if (args.is_discarded() || !args.is_object()) return fail("invalid args for command " + name);
    if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
      if (dialog_answers_.empty()) return ok(nullptr);
      json answer = dialog_answers_.front();
      dialog_answers_.pop_front();
      if (answer.is_object() && answer.contains("error")) return fail(answer["error"].get<std::string>());
      return ok(answer);
    }
    if (name == "plugin:path|resolve_directory") {
      if (!download_dir_.empty()) return ok(download_dir_);
      return ok((host_.app_data_dir() / "Downloads").string());
    }
    if (name == "plugin:path|join") {
      if (!args.contains("paths") || !args["paths"].is_array()) return fail("invalid args `paths` for command join");
      fs::path joined;
      for (const auto& part : args["paths"]) {
        if (!part.is_string()) return fail("invalid args `paths` for command join");
        joined /= part.get<std::string>();
      }
      return ok(joined.string());
    }
    return fail("Command " + name + " not allowed");
  }

  Response test_endpoint(const std::string& method, const std::string& path, const std::string& body) {
    if (method == "GET" && path == "/__test/state") {
      return {200, "application/json",
              json_text({{"calls", calls_},
                         {"exitRequested", host_.exit_requested},
                         {"exitCode", host_.exit_code},
                         {"printRequests", host_.print_requests}})};
    }
    if (method != "POST") return {405, "text/plain", "method not allowed"};
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) return {400, "text/plain", "body is not JSON"};
    if (path == "/__test/dialog") {
      dialog_answers_.push_back(value);
    } else if (path == "/__test/download-dir" && value.is_string()) {
      download_dir_ = value.get<std::string>();
    } else if (path == "/__test/delay" && value.is_number_integer()) {
      delay_ms_ = value.get<int>();
    } else {
      return {404, "text/plain", "not found"};
    }
    return {200, "application/json", "true"};
  }

  Response serve_file(std::string path) {
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("..") != std::string::npos) return {404, "text/plain", "not found"};
    const fs::path file = dist_ / percent_decode(path.substr(1));
    std::string content;
    if (!read_file(file, content)) return {404, "text/plain", "not found"};
    if (path == "/index.html") {
      // The bridge must exist before the front-end's module script runs; a
      // classic script placed ahead of it is run first.
      const std::string tag = "<script src=\"/__vestrel/bridge.js\"></script>";
      auto at = content.find("<script");
      if (at == std::string::npos) at = content.find("</head>");
      if (at == std::string::npos) at = 0;
      content.insert(at, tag);
    }
    return {200, content_type_for(file), content};
  }

  fs::path dist_;
  TestHost& host_;
  vestrel::app::State& state_;
  std::map<std::string, int> calls_;
  std::deque<json> dialog_answers_;
  std::string download_dir_;
  int delay_ms_ = 0;
};

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Parses one complete request from `buffer`; false while more bytes are needed.
bool parse_request(const std::string& buffer, Request& request) {
  const auto header_end = buffer.find("\r\n\r\n");
  if (header_end == std::string::npos) return false;
  std::istringstream head(buffer.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  std::string version;
  first >> request.method >> request.path >> version;
  size_t length = 0;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "content-length") length = std::stoul(line.substr(colon + 1));
  }
  if (buffer.size() < header_end + 4 + length) return false;
  request.body = buffer.substr(header_end + 4, length);
  return true;
}

int usage() {
  std::cerr << "usage: vestrel-test-host --dist DIR --data-dir DIR [--port N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vestrel::app::prepare_process_heap();
  std::string dist;
  std::string data_dir;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dist" && i + 1 < argc) {
      dist = argv[++i];
    } else if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (dist.empty() || data_dir.empty()) return usage();
  std::signal(SIGPIPE, SIG_IGN);

  TestHost host(data_dir);
  std::unique_ptr<vestrel::app::State> state;
  try {
    state = vestrel::app::setup_app(host);
  } catch (const vestrel::app::SetupError& error) {
    std::cerr << vestrel::app::setup_failure_message(error) << std::endl;
    return vestrel::app::kStartUpFailedExitStatus;
  }
  Server server(dist, host, *state);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    std::perror("socket");
    return 1;
  }
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(listener, 64) < 0) {
    std::perror("bind");
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::cout << "port " << ntohs(address.sin_port) << std::endl;

  // One thread: poll every open connection, answer each complete request in
  // turn, then close that connection.
  std::map<int, std::string> buffers;
  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (const auto& entry : buffers) fds.push_back({entry.first, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("poll");
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client >= 0) buffers[client] = {};
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int fd = fds[i].fd;
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        buffers.erase(fd);
        continue;
      }
      auto& buffer = buffers[fd];
      buffer.append(chunk, static_cast<size_t>(n));
      Request request;
      if (!parse_request(buffer, request)) continue;
      Response response;
      try {
        response = server.handle(request);
      } catch (const std::exception& error) {
        response = {500, "text/plain", error.what()};
      }
      std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                        "\r\nContent-Type: " + response.content_type +
                        "\r\nContent-Length: " + std::to_string(response.body.size()) +
                        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + response.body;
      send_all(fd, out);
      ::close(fd);
      buffers.erase(fd);
    }
  }
}
