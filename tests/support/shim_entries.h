// The fault shim's entry points, as a probe preloaded with it finds them.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace vestrel::testing {

// The shim's entry points; all null when it is not loaded.
struct Shim {
  void (*arm)(int) = nullptr;
  long (*count)(const char*) = nullptr;
  void (*forget)() = nullptr;
  void (*set_roots)(const char*) = nullptr;
  long (*unsynced)(char*, std::size_t) = nullptr;

  static Shim find() {
    Shim shim;
    shim.arm = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "vestrel_fault_arm"));
    shim.count = reinterpret_cast<long (*)(const char*)>(dlsym(RTLD_DEFAULT, "vestrel_fault_count"));
    shim.forget = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "vestrel_fault_forget"));
    shim.set_roots = reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "vestrel_fault_set_roots"));
    shim.unsynced = reinterpret_cast<long (*)(char*, std::size_t)>(dlsym(RTLD_DEFAULT, "vestrel_fault_unsynced"));
    return shim;
  }
  bool loaded() const { return arm && count && forget && set_roots && unsynced; }

  // What is unsynced now, one entry per line.
  std::vector<std::string> unsynced_lines() const {
    std::string text(1 << 16, '\0');
    const long length = unsynced(text.data(), text.size());
    if (length >= static_cast<long>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, '\0');
      unsynced(text.data(), text.size());
    }
    text.resize(static_cast<std::size_t>(length));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

}  // namespace vestrel::testing
