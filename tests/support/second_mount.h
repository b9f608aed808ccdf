// Mounts for the tests of where the books' files lie: a second mount of a
// folder (a bind mount), as a FUSE view or a second mount of the same disk
// would show it, the same folder under a path of its own; and a file system
// of its own.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace vestrel::testing {

// Puts this process in a mount namespace of its own, whose mounts stay in it
// whatever the system's propagation (the programs it starts share it).
// Takes root: false without it.
inline bool own_mount_namespace() {
  return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A mount at `at` (made here), in a mount namespace of this test process's
// own, so that nothing outside it sees the mount (the programs the test
// starts do). Takes root: without it, nothing is mounted and `mounted()` is
// false. Unmounted when it goes.
class PrivateMount {
 public:
  PrivateMount(const char* source, std::filesystem::path at, const char* type, unsigned long flags,
               const char* options)
      : at_(std::move(at)) {
    if (!own_mount_namespace()) return;
    std::filesystem::create_directories(at_);
    mounted_ = ::mount(source, at_.c_str(), type, flags, options) == 0;
  }
  ~PrivateMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// Mounts `folder` again at `at`.
class SecondMount : public PrivateMount {
 public:
  SecondMount(const std::filesystem::path& folder, std::filesystem::path at)
      : PrivateMount(folder.c_str(), std::move(at), nullptr, MS_BIND, nullptr) {}
};

// A file system of its own (a tmpfs, private) at `at`: another device.
class OwnFileSystem : public PrivateMount {
 public:
  explicit OwnFileSystem(std::filesystem::path at) : PrivateMount("tmpfs", std::move(at), "tmpfs", 0, "mode=0700") {}
};

}  // namespace vestrel::testing
