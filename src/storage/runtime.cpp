// Error texts of the operating system, the clock, the warning log, the
// bookkeeping behind poisoned locks and the random source.
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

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

// The unwound locks noted on one thread. The places are the thread's own
// from its start, and nothing in them needs a destructor of the thread's
// (registering one can allocate): a note is a copy of the lock's flag made
// in place, and undone by settle_unwound_locks or drop_unwound_locks_since.
// (A thread that ended with notes left would keep those flags for good; the
// command wrapper settles the notes of every command.) Each note has the
// number of its noting, which is what a mark holds: a note made since a
// mark is one with a number not below it, wherever it sits.
class UnwoundLocks {
 public:
  constexpr UnwoundLocks() = default;

  void note(const detail::PoisonFlag& flag) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (at(i).get() == flag.get()) return;  // noted before: it stays
    }
    if (count_ == detail::kUnwoundLockNotes) forget_gone_locks();
    if (count_ == detail::kUnwoundLockNotes) {
      flag->store(true);
      return;
    }
    ::new (static_cast<void*>(places_[count_])) detail::PoisonFlag(flag);
    numbers_[count_] = next_number_++;
    ++count_;
  }

  std::size_t mark() const noexcept { return next_number_; }

  // Undoes the notes made since `mark`, poisoning their locks first if
  // `poison`.
  void undo_since(std::size_t mark, bool poison) noexcept {
    while (count_ > 0 && numbers_[count_ - 1] >= mark) {
      --count_;
      if (poison) at(count_)->store(true);
      std::destroy_at(&at(count_));
    }
  }

 private:
  detail::PoisonFlag& at(std::size_t i) noexcept {
    return *std::launder(reinterpret_cast<detail::PoisonFlag*>(places_[i]));
  }

  // Gives up the notes of locks that are gone (the note holds the last copy
  // of the flag: no guard and no lock is left to refuse anything), keeping
  // the others in order. Notes left by code that never settles them, a test
  // calling commands without the command wrapper, are mostly of such locks.
  void forget_gone_locks() noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      if (at(i).use_count() == 1) {
        std::destroy_at(&at(i));
        continue;
      }
      if (kept != i) {
        ::new (static_cast<void*>(places_[kept])) detail::PoisonFlag(std::move(at(i)));
        std::destroy_at(&at(i));
        numbers_[kept] = numbers_[i];
      }
      ++kept;
    }
    count_ = kept;
  }

  std::size_t count_ = 0;
  std::size_t next_number_ = 0;
  std::size_t numbers_[detail::kUnwoundLockNotes] = {};
  alignas(detail::PoisonFlag) unsigned char places_[detail::kUnwoundLockNotes][sizeof(detail::PoisonFlag)] = {};
};
static_assert(std::is_trivially_destructible_v<UnwoundLocks>);

constinit thread_local UnwoundLocks unwound_locks;

}  // namespace

void detail::note_unwound_lock(const PoisonFlag& flag) noexcept { unwound_locks.note(flag); }

void settle_unwound_locks(bool fault) { unwound_locks.undo_since(0, fault); }

std::size_t unwound_locks_mark() noexcept { return unwound_locks.mark(); }

void drop_unwound_locks_since(std::size_t mark) noexcept { unwound_locks.undo_since(mark, false); }

void detail::end_benign_failure(std::size_t mark, std::optional<std::string_view> warning) {
  drop_unwound_locks_since(mark);
  if (warning) log_warning(kLogTarget, *warning, current_exception_text(kUnknownFailureText));
}

// ---------------------------------------------------------------------------
// Randomness

void fill_random_bytes(unsigned char* bytes, std::size_t count) {
  // The kernel may answer less than was asked (a signal came, or an older
  // kernel's limit of 32 MiB a call).
  while (count > 0) {
    const ssize_t got = ::getrandom(bytes, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure(std::string(kRandomSourceFailedText) + io_error_text(errno));
    }
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
}

std::string new_uuid_v4() {
  unsigned char bytes[16];
  fill_random_bytes(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace vestrel
