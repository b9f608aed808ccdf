// Internals of the access code that its tests reach directly.
#pragma once

#include <string>
#include <string_view>

#include "access/access.h"

namespace vestrel {

// Warning logged (target `app_lib`, followed by the failure's text) when the
// attempt entry cannot be cleared after a committed password reset.
inline constexpr std::string_view kFailedLoginsNotClearedWarning =
    "Failed password-reset attempts could not be cleared after a committed reset: ";

// Clears the attempt entry after a password reset has committed. A failure
// here, of whatever type, must not cost the caller the new recovery key, so
// it is logged as kFailedLoginsNotClearedWarning with the failure's text only
// and reported as false instead of thrown.
bool clear_failed_logins_after_commit(const std::string& key, LoginAttemptStore& attempts);

}  // namespace vestrel
