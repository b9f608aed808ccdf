// The process's heap policy, set once at start-up by each program's main.
#include "app/app.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>
#endif

namespace vestrel::app {

#if defined(__GLIBC__)

// Each fresh page costs a fault the first time it is written, and on a busy
// machine that is most of a first sign-in: Argon2's work area, the snapshot's
// lists and the answer are all new memory. Big blocks are therefore taken
// from the heap instead of a fresh mapping each, the heap is kept once grown,
// and its first stretch is grown now, in one step, in pages the kernel may
// back with huge pages (one fault per 2 MiB instead of one per 4 KiB). The
// first 32 MiB of that stretch (about what a first sign-in on a large book
// writes) are then faulted in by a thread of their own while the books open
// and the window loads, so that the first sign-in finds them ready; nothing
// ever waits for that thread, and a page it has not reached yet is faulted
// in by its first writer as before.
void prepare_process_heap() {
  constexpr int kMiB = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  mallopt(M_TRIM_THRESHOLD, 128 * kMiB);
  mallopt(M_TOP_PAD, 64 * kMiB);
  void* block = std::malloc(kMiB);
  if (block == nullptr) return;
  constexpr std::uintptr_t kHugePage = 2 * kMiB;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
  std::free(block);
  if (end <= start) return;
  // Only advice: without huge pages the heap is the same, only slower.
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // Faults the pages in as a write would, without changing what they hold
  // (Linux 5.14); an older kernel refuses it, harmlessly.
  const std::uintptr_t ahead = std::min<std::uintptr_t>(end - start, 32 * kMiB);
  try {
    std::thread([start, ahead] { ::madvise(reinterpret_cast<void*>(start), ahead, MADV_POPULATE_WRITE); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the pages are faulted in by their first writers.
  }
#endif
}

#else

void prepare_process_heap() {}

#endif

}  // namespace vestrel::app
