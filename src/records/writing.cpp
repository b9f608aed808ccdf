#include "records/records.h"

namespace vestrel::records {

void append_json_string(std::string&, std::string_view) {}
void append_json(std::string&, std::string_view) {}
void append_json(std::string&, const std::string&) {}
void append_json(std::string&, const char*) {}
void append_json(std::string&, std::int64_t) {}
void append_json(std::string&, std::uint64_t) {}
void append_json(std::string&, bool) {}
void append_json(std::string&, std::monostate) {}
void append_json(std::string&, std::nullopt_t) {}

#define VESTREL_DEFINE_RESULT(Type) \
  void append_json(std::string&, const Type&) {}
VESTREL_RESULT_RECORDS(VESTREL_DEFINE_RESULT)
#undef VESTREL_DEFINE_RESULT

std::string write_json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace vestrel::records
