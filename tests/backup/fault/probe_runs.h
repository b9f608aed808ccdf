// What the durability and kill-point tests share: the probes run under the
// fault shim, and a fresh start of the durability probe on books that a
// fault or a kill has left, with what makes them whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"

namespace vestrel::testing {

// A probe's output lines "LABEL rest", by label (a label given twice keeps
// the last), and the whole output for a failure's message.
struct ProbeOutput {
  std::map<std::string, std::string> lines;
  std::vector<std::pair<std::string, std::string>> in_order;
  std::string text;
  int exit_status = -1;

  bool has(const std::string& label) const { return lines.count(label) > 0; }
  const std::string& at(const std::string& label) const {
    static const std::string none;
    const auto found = lines.find(label);
    return found == lines.end() ? none : found->second;
  }
  // "ok JSON" or "err JSON": whether it was ok, and the JSON read (a string
  // as its text).
  std::pair<bool, nlohmann::json> answer(const std::string& label) const {
    const std::string& rest = at(label);
    const bool ok = rest.rfind("ok", 0) == 0;
    const std::size_t space = rest.find(' ');
    const std::string value = space == std::string::npos ? "null" : rest.substr(space + 1);
    return {ok, nlohmann::json::parse(value, nullptr, false)};
  }
  nlohmann::json json(const std::string& label) const { return nlohmann::json::parse(at(label), nullptr, false); }
};

// The shim's `settings` ("NAME=value"), with the shim preloaded.
inline std::vector<std::string> under_shim(std::vector<std::string> settings = {}) {
  settings.push_back("LD_PRELOAD=" + std::string(VESTREL_FAULT_SHIM_PATH));
  return settings;
}

// Runs a probe to its end with `environment` added.
inline ProbeOutput run_probe(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  const ProgramRun run = run_program(command, {}, environment);
  ProbeOutput output;
  output.exit_status = run.exit_status;
  for (const std::string& line : run.lines) {
    output.text += line + "\n";
    const std::size_t space = line.find(' ');
    std::string label = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    output.lines[label] = rest;
    output.in_order.emplace_back(std::move(label), std::move(rest));
  }
  output.text += run.standard_error;
  return output;
}

// The lines of a file the shim traced into, "N call path".
inline std::vector<std::string> trace_lines(const std::filesystem::path& trace) {
  std::vector<std::string> lines;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fresh start on a data folder, in a process of its own (the durability
// probe's check), and what it found.
struct FreshStart {
  ProbeOutput output;

  bool started() const { return output.at("start") == "ok"; }
  std::string refusal() const { return output.at("start").substr(output.at("start").find(' ') + 1); }
  std::string books() const { return output.json("books").get<std::string>(); }
  std::string church() const { return output.json("church").get<std::string>(); }
  nlohmann::json logos() const { return output.json("logos"); }

  // What keeps the books from being whole: the start refused, no sign-in on
  // configured books, a journal that fails its check, events the database
  // and the journal file do not share, a staging folder left. "" when whole.
  std::string problems() const {
    if (!output.has("start")) return "the check did not run: " + output.text;
    if (!started()) return "the next start refuses: " + refusal();
    std::string found;
    const auto problem = [&](const std::string& text) { found += (found.empty() ? "" : "; ") + text; };
    if (!church().empty()) {
      const auto [signed_in, login] = output.answer("login");
      if (!signed_in) {
        problem("no sign-in: " + login.dump());
      } else {
        const auto [verified, report] = output.answer("verify");
        if (!verified || !report.value("isValid", false)) problem("journal check: " + report.dump());
      }
    }
    const nlohmann::json events = output.json("events");
    for (const char* side : {"notInJournal", "notInBooks"}) {
      if (!events[side].empty()) {
        problem(std::to_string(events[side].size()) + (side == std::string("notInJournal")
                                                           ? " event(s) of the database missing from the journal"
                                                           : " event(s) in the journal the database lacks"));
      }
    }
    if (events.value("unreadableLines", 0) != 0) problem("unreadable journal lines");
    if (events.value("pending", 0) != 0) problem("events still pending after the start and the check");
    if (events.value("journalRestores", 0) != events.value("bookRestores", 0)) {
      problem("the journal records " + std::to_string(events.value("journalRestores", 0)) +
              " restore(s), the database " + std::to_string(events.value("bookRestores", 0)));
    }
    if (!output.json("leftovers").empty()) problem("staging left: " + output.json("leftovers").dump());
    return found;
  }
};

inline FreshStart fresh_start(const std::filesystem::path& data_dir) {
  return FreshStart{run_probe({VESTREL_DURABILITY_PROBE_PATH, "check", data_dir.string()}, {})};
}

// `path` with `root` and its separator taken off its front.
inline std::string below(const std::filesystem::path& root, const std::string& path) {
  const std::string prefix = root.string() + "/";
  std::string text = path;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix)) text.erase(at, prefix.size());
  return text;
}

}  // namespace vestrel::testing
