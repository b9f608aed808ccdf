// Internals of the storage folder that its tests reach directly.
#pragma once

#include <functional>

namespace vestrel::storage_detail {

// For tests: called by the engine's file layer just before it syncs the
// folder of a file it deleted (the books' commit), inside the step's own
// handling, so that a test can stop that step with an exception of its
// choice. None set (the default, and nullptr) does nothing. Set it only while
// no statement runs.
void set_folder_sync_hook(std::function<void()> hook);

}  // namespace vestrel::storage_detail
