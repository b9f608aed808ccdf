// What the durability, failed-sync and kill-point tests share: the probes
// run under the fault shim, a fresh start of the durability probe on books
// that a fault or a kill has left, with what makes them whole, and the
// durability probe's one life, from whose snapshots a step is run again.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"
#include "support/test_support.h"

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
  // Every line of `label`, in order, each indented on a line of its own.
  std::string all_of(const std::string& label) const {
    std::string found;
    for (const auto& [line_label, rest] : in_order) {
      if (line_label == label) found += "  " + rest + "\n";
    }
    return found;
  }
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

// ---------------------------------------------------------------------------
// The durability probe's life, lived once for a test program, and the steps
// run again from where it stood

constexpr std::string_view kSavedButText = "The change was saved, but";

// "WORD rest" -> {WORD, rest}.
inline std::pair<std::string, std::string> first_word(const std::string& text) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return {text, ""};
  return {text.substr(0, space), text.substr(space + 1)};
}

// A command's answer: whether it succeeded, and its text (a failure's
// message, or the JSON of a success).
struct StepAnswer {
  bool ok = false;
  std::string text;

  static StepAnswer read(const std::string& status_and_json) {
    const auto [status, value] = first_word(status_and_json);
    const nlohmann::json json = nlohmann::json::parse(value, nullptr, false);
    return StepAnswer{status == "ok", json.is_string() ? json.get<std::string>() : value};
  }
  bool saved_but_warns() const { return !ok && text.rfind(kSavedButText, 0) == 0; }
  std::string said() const {
    if (ok) return "success";
    return (saved_but_warns() ? "saved, but: " : "failure: ") + text;
  }
};

// The one life, lived once for this test program, and where it stood before
// and after each step.
struct LifeRun {
  TempDir scratch;
  std::filesystem::path root = std::filesystem::weakly_canonical(scratch.path()) / "life";
  ProbeOutput output;
  std::vector<std::string> steps;  // in order, "start" first
  std::map<std::string, StepAnswer> answers;
  std::map<std::string, long> syncs;
  std::map<std::string, std::vector<std::string>> unsynced;  // "path<tab>what", relative to the root
  std::map<std::string, std::filesystem::path> before, after;  // snapshot folders

  // `unsyncable`: the parts of the root ("" the whole of it) on a file
  // system that cannot sync folders; none by default.
  explicit LifeRun(const std::vector<std::string>& unsyncable = {}) {
    std::vector<std::string> settings;
    if (!unsyncable.empty()) {
      std::string folders;
      for (const std::string& part : unsyncable) {
        if (!folders.empty()) folders += ':';
        folders += (part.empty() ? root : root / part).string();
      }
      settings.push_back("VESTREL_FAULT_NO_FOLDER_SYNC=" + folders);
    }
    output = run_probe({VESTREL_DURABILITY_PROBE_PATH, "life", root.string()}, under_shim(settings));
    for (const auto& [label, rest] : output.in_order) {
      const auto [step, value] = first_word(rest);
      if (label == "answer") {
        steps.push_back(step);
        answers[step] = StepAnswer::read(value);
      } else if (label == "syncs") {
        syncs[step] = std::stol(value);
      } else if (label == "unsynced") {
        unsynced[step].push_back(value);
      }
    }
    if (!std::filesystem::is_directory(root / "snapshots")) return;
    for (const auto& entry : std::filesystem::directory_iterator(root / "snapshots")) {
      const std::string name = entry.path().filename().string();  // "NN-step"
      const std::string step = name.substr(name.find('-') + 1);
      before[step] = entry.path() / "before";
      after[step] = entry.path() / "after";
    }
  }
};

inline const LifeRun& life() {
  static const LifeRun run;
  return run;
}

constexpr std::size_t kLifeSteps = 14;

// The root of a run of one step: the three folders as they stood before it,
// and the picture the logo is taken from.
inline void lay_out(const LifeRun& run, const std::string& step, const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  for (const char* part : {"data", "backups", "documents"}) {
    std::filesystem::copy(run.before.at(step) / part, root / part, std::filesystem::copy_options::recursive);
  }
  std::filesystem::copy_file(run.root / "picture.png", root / "picture.png");
}

// The names in `folder` that start with `prefix`.
inline std::set<std::string> names_in(const std::filesystem::path& folder, const std::string& prefix = "") {
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.insert(name);
  }
  return names;
}

// `path` with `root` and its separator taken off its front.
inline std::string below(const std::filesystem::path& root, const std::string& path) {
  const std::string prefix = root.string() + "/";
  std::string text = path;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix)) text.erase(at, prefix.size());
  return text;
}

}  // namespace vestrel::testing
