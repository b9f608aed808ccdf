// A second mount of a folder (a bind mount), as a FUSE view or a second
// mount of the same disk would show it: the same folder under a path of its
// own.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace vestrel::testing {

// Mounts `folder` again at `at` (made here), in a mount namespace of this
// test process's own, so that nothing outside it sees the mount. Takes root:
// without it, nothing is mounted and `mounted()` is false. Unmounted when it
// goes.
class SecondMount {
 public:
  SecondMount(const std::filesystem::path& folder, std::filesystem::path at) : at_(std::move(at)) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made here stay here, whatever the system's propagation.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    std::filesystem::create_directories(at_);
    mounted_ = ::mount(folder.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~SecondMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SecondMount(const SecondMount&) = delete;
  SecondMount& operator=(const SecondMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace vestrel::testing
