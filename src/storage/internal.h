// Internals of the storage folder that its tests reach directly.
#pragma once

#include <cstddef>
#include <functional>

namespace vestrel::storage_detail {

// For tests: called by the engine's file layer just before it syncs the
// folder of a file it deleted (the books' commit), inside the step's own
// handling, so that a test can stop that step with an exception of its
// choice. None set (the default, and nullptr) does nothing. Set it only while
// no statement runs.
void set_folder_sync_hook(std::function<void()> hook);

// For tests: how many helper threads the file batches' syncs have run on in
// this process so far (each counted on the helper, as it begins).
std::size_t sync_helpers_run();

// For tests: called by remove_path_if_exists between its look at a folder
// (fstatat, not following a link) and its opening of that folder, with the
// descriptor of the folder it stands in (AT_FDCWD for the path given) and
// its name, so that a test can put a link in the folder's place just then.
// None set (the default, and nullptr) does nothing. Set it only while no
// removal runs.
void set_removal_hook(std::function<void(int parent, const char* name)> hook);

// For tests: called between the look at a name where a file is wanted and
// its opening, by storage's opens and by the engine's (see NotAFile), with
// the path, so that a test can put something else there just then. None set
// (the default, and nullptr) does nothing. Set it only while nothing opens.
void set_open_hook(std::function<void(const char* path)> hook);
// Calls it, where one is set.
void call_open_hook(const char* path);

}  // namespace vestrel::storage_detail
