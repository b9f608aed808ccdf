// The notes of guards released while an exception unwinds, and the benign
// steps that drop the notes made inside them.
//
// This program's operator new can be made to refuse memory on one thread
// (RefusedMemory), so that a test can show that noting a guard while an
// exception unwinds needs none: a destructor could not report that it had
// failed, and the program would end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "storage/storage.h"
#include "support/captured_log.h"

namespace {
thread_local bool memory_refused = false;
}  // namespace

// All kept out of line: inlined into a caller, GCC pairs the `malloc` of one
// with an `operator delete`, or an `operator new` with the `free` of the
// other, and warns of a mismatch that is not one (-Wmismatched-new-delete, at
// -O3 and -Os).
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (!memory_refused) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  }
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vestrel {
namespace {

using testing::CapturedLog;

// No memory from operator new on this thread while it lives.
class RefusedMemory {
 public:
  RefusedMemory() { memory_refused = true; }
  ~RefusedMemory() { memory_refused = false; }
  RefusedMemory(const RefusedMemory&) = delete;
  RefusedMemory& operator=(const RefusedMemory&) = delete;
};

// Takes the lock and throws `raise`'s exception while holding it, then lets
// the caller's handler see it.
void unwind_through(Guarded<int>& lock, const std::function<void()>& raise) {
  auto value = lock.lock();
  raise();
}

TEST(BenignStep, AnyFailureIsTheWarningAndItsGuardsAreNoFault) {
  constexpr std::string_view kWarning = "The step after the commit failed: ";
  const struct {
    const char* name;
    std::function<void()> raise;
    std::string text;
  } cases[] = {
      {"a failure", [] { throw Failure("refused"); }, "refused"},
      {"a standard exception", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"another standard exception", [] { throw std::out_of_range("row 3"); }, "row 3"},
      {"no standard exception", [] { throw 7; }, std::string(kUnknownFailureText)},
  };
  for (const auto& c : cases) {
    for (const bool through_a_guard : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (through_a_guard ? ", through a guard" : ""));
      Guarded<int> before(1);
      Guarded<int> inside(2);
      // A guard the command unwound before the step: its note stays.
      try {
        unwind_through(before, [] { throw Failure("handled by the command"); });
      } catch (const Failure&) {
      }
      CapturedLog log;
      const bool succeeded = run_benign_step(kWarning, [&] {
        if (through_a_guard) {
          unwind_through(inside, c.raise);
        } else {
          c.raise();
        }
      });
      EXPECT_FALSE(succeeded);
      EXPECT_EQ(log.text(), "[WARN app_lib] " + std::string(kWarning) + c.text + "\n");
      // A later fault of the same command poisons what unwound before the
      // step, never what unwound inside it.
      settle_unwound_locks(true);
      EXPECT_TRUE(before.poisoned());
      EXPECT_FALSE(inside.poisoned());
      EXPECT_EQ(*inside.lock(), 2);
    }
  }
}

TEST(BenignStep, ASucceedingStepLogsNothing) {
  CapturedLog log;
  int ran = 0;
  EXPECT_TRUE(run_benign_step("never logged: ", [&] { ++ran; }));
  EXPECT_TRUE(run_benign_step_quietly([&] { ++ran; }));
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(log.text(), "");
}

TEST(BenignStep, AQuietStepDropsItsNotesAndLogsNothing) {
  Guarded<int> inside(2);
  CapturedLog log;
  EXPECT_FALSE(run_benign_step_quietly([&] { unwind_through(inside, [] { throw 7; }); }));
  settle_unwound_locks(true);
  EXPECT_FALSE(inside.poisoned());
  EXPECT_EQ(log.text(), "");
}

// Each test starts with no notes on its thread.
class UnwoundLocks : public ::testing::Test {
 protected:
  void SetUp() override { settle_unwound_locks(false); }
};

// Unwinds each lock once under a failure that the command handles.
void unwind_each(std::deque<Guarded<int>>& locks) {
  for (Guarded<int>& lock : locks) {
    try {
      unwind_through(lock, [] { throw Failure("refused"); });
    } catch (const Failure&) {
    }
  }
}

// A lock takes one place however often it unwinds, so a command that
// handles the same refusal many times never fills the places.
TEST_F(UnwoundLocks, ALockIsNotedOnceHoweverOftenItUnwinds) {
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "a fault" : "no fault");
    std::deque<Guarded<int>> often(1);
    for (std::size_t i = 0; i < 3 * detail::kUnwoundLockNotes; ++i) unwind_each(often);
    std::deque<Guarded<int>> others(detail::kUnwoundLockNotes - 1);
    unwind_each(others);
    EXPECT_FALSE(often.front().poisoned());
    for (const Guarded<int>& lock : others) EXPECT_FALSE(lock.poisoned());
    settle_unwound_locks(fault);
    EXPECT_EQ(often.front().poisoned(), fault);
    for (const Guarded<int>& lock : others) EXPECT_EQ(lock.poisoned(), fault);
  }
}

// With every place taken by a lock that still exists, a lock that cannot
// be noted is poisoned at once: without its note a fault could not poison
// it, and a lock refused until the program starts again is the safe side.
TEST_F(UnwoundLocks, ALockFindingEveryPlaceTakenIsPoisonedAtOnce) {
  std::deque<Guarded<int>> locks(detail::kUnwoundLockNotes + 1);
  unwind_each(locks);
  EXPECT_TRUE(locks.back().poisoned());
  settle_unwound_locks(false);
  for (std::size_t i = 0; i < detail::kUnwoundLockNotes; ++i) EXPECT_FALSE(locks[i].poisoned()) << i;
  EXPECT_TRUE(locks.back().poisoned());

  // Settled, the places are free again.
  std::deque<Guarded<int>> later(1);
  unwind_each(later);
  EXPECT_FALSE(later.front().poisoned());
  settle_unwound_locks(true);
  EXPECT_TRUE(later.front().poisoned());
}

// Notes left unsettled (a test calling commands without the command
// wrapper) of locks that are gone make room for the next one, and a benign
// step still drops exactly its own notes when that room is made inside it.
TEST_F(UnwoundLocks, TheNotesOfLocksThatAreGoneMakeRoom) {
  {
    std::deque<Guarded<int>> gone(detail::kUnwoundLockNotes - 1);
    unwind_each(gone);
  }
  std::deque<Guarded<int>> before(1);
  unwind_each(before);  // the last free place
  Guarded<int> inside(2);
  EXPECT_FALSE(run_benign_step_quietly([&] { unwind_through(inside, [] { throw 7; }); }));
  EXPECT_FALSE(inside.poisoned());
  settle_unwound_locks(true);
  EXPECT_TRUE(before.front().poisoned());
  EXPECT_FALSE(inside.poisoned());
}

// A thread's first note, made while no memory can be had, is kept: the
// program goes on, and a fault poisons the lock.
TEST_F(UnwoundLocks, NotingNeedsNoMemory) {
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "a fault" : "no fault");
    Guarded<int> lock(1);
    std::thread([&] {
      try {
        const RefusedMemory refused;
        auto value = lock.lock();
        throw 7;
      } catch (int) {
        settle_unwound_locks(fault);
      }
    }).join();
    EXPECT_EQ(lock.poisoned(), fault);
  }
}

}  // namespace
}  // namespace vestrel
