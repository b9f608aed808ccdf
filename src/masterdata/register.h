// Shared by the fund and account registers: their "Active"/"Inactive" words,
// the snapshot of a status change, and the look-up of one row by id.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "storage/storage.h"

namespace vestrel::masterdata {

inline const char* status_text(bool is_active) { return is_active ? "Active" : "Inactive"; }

inline std::string name_status_snapshot(const std::string& name, bool is_active) {
  nlohmann::json object = nlohmann::json::object();
  object["name"] = name;
  object["status"] = status_text(is_active);
  return audit_snapshot(object);
}

// Reads one row by id; every failure, a missing row included, reads as
// `not_found_text`.
template <class Read>
auto read_row_or(Connection& connection, std::string_view sql, std::int64_t id, Read&& read,
                 std::string_view not_found_text) {
  try {
    return connection.query_one(sql, std::forward<Read>(read), id);
  } catch (const Failure&) {
    throw Failure(std::string(not_found_text));
  }
}

}  // namespace vestrel::masterdata
