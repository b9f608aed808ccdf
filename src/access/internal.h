// Internals of the access code that its tests reach directly.
#pragma once

#include <string>

#include "access/access.h"

namespace vestrel {

// Clears the attempt entry after a password reset has committed. A failure
// here, of whatever type, must not cost the caller the new recovery key, so
// it is logged (the failure's text only) and reported as false instead of
// thrown.
bool clear_failed_logins_after_commit(const std::string& key, LoginAttemptStore& attempts);

}  // namespace vestrel
