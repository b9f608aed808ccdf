// Error texts of the operating system, the clock, the warning log and the
// bookkeeping behind poisoned locks.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>

#include "storage/storage.h"

namespace vestrel {

std::string io_error_text(int os_error_code) {
  char buffer[512];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = ::strerror_r(os_error_code, buffer, sizeof buffer);
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text + " (os error " + std::to_string(os_error_code) + ")";
}

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return io_error_text(error.value());
  }
  return error.message();
}

std::filesystem::path path_argument(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) throw Failure(io_error_text(EINVAL));
  return std::filesystem::path(text);
}

namespace {
ClockSource& clock_source() {
  static ClockSource source;
  return source;
}
}  // namespace

void set_clock_source(ClockSource source) { clock_source() = std::move(source); }

std::int64_t now_unix() {
  const auto now = clock_source() ? clock_source()() : std::chrono::system_clock::now();
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    throw Failure("second time provided was later than self");
  }
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

void log_warning(std::string_view target, std::string_view message) {
  std::clog << "[WARN " << target << "] " << message << std::endl;
}

void log_warning(std::string_view target, std::string_view message, std::string_view detail) {
  std::clog << "[WARN " << target << "] " << message << detail << std::endl;
}

std::string_view current_exception_text(std::string_view otherwise) noexcept {
  try {
    throw;
  } catch (const Failure& failure) {
    return failure.text();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return otherwise;
  }
}

namespace {
thread_local std::vector<detail::PoisonFlag> unwound_locks;
}

void detail::note_unwound_lock(const PoisonFlag& flag) { unwound_locks.push_back(flag); }

void settle_unwound_locks(bool fault) {
  if (fault) {
    for (const auto& flag : unwound_locks) flag->store(true);
  }
  unwound_locks.clear();
}

std::size_t unwound_locks_mark() noexcept { return unwound_locks.size(); }

void drop_unwound_locks_since(std::size_t mark) noexcept {
  if (mark < unwound_locks.size()) unwound_locks.erase(unwound_locks.begin() + static_cast<std::ptrdiff_t>(mark), unwound_locks.end());
}

}  // namespace vestrel
