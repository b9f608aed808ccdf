// What the program writes to its warning log (log_warning) while a test
// holds it.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace vestrel::testing {

// Collects what the program writes to its warning log while alive.
class CapturedLog {
 public:
  CapturedLog() : previous_(std::clog.rdbuf(buffer_.rdbuf())) {}
  ~CapturedLog() { std::clog.rdbuf(previous_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

}  // namespace vestrel::testing
