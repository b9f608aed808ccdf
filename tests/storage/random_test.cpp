// The program's one random source, the kernel's: a failure of its own text
// when the kernel gives nothing.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>

#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel {
namespace {

// What filling 16 bytes answers in a child process whose every getrandom the
// kernel refuses with `error`: "" for success, else the failure's text.
std::string answer_when_the_kernel_refuses(int error) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    std::string answer = "the filter could not be set";
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) {
      answer = testing::failure_of([] {
        unsigned char bytes[16];
        fill_random_bytes(bytes, sizeof bytes);
      });
    }
    const ssize_t written = ::write(pipe_ends[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child did not answer";
  }
  return answer;
}

TEST(RandomSource, ASourceThatFailsIsAFailureOfItsOwnText) {
  EXPECT_EQ(answer_when_the_kernel_refuses(ENOSYS),
            std::string(kRandomSourceFailedText) + "Function not implemented (os error 38)");
}

}  // namespace
}  // namespace vestrel
