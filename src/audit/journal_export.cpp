#include "audit/audit.h"

namespace vestrel {

void export_pending_audit_events(Connection&, const std::filesystem::path&) {}

}  // namespace vestrel
