// Shared pieces of the access tests: a clock the tests move by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "storage/storage.h"

namespace vestrel::testing {

// Replaces the program clock with one that stands still until moved.
class ManualClock {
 public:
  explicit ManualClock(std::int64_t start) {
    now_ = start;
    set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(now_)); });
  }
  ~ManualClock() { set_clock_source(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void set(std::int64_t now) { now_ = now; }
  void advance(std::int64_t seconds) { now_ += seconds; }
  std::int64_t now() const { return now_; }

 private:
  static inline std::int64_t now_ = 0;
};

// Runs `body` and returns the text of the Failure it throws ("" when none).
template <class Body>
std::string failure_text(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.text();
  }
  return "";
}

}  // namespace vestrel::testing
