#include "records/records.h"

namespace vestrel::records {

Json parse_arguments(std::string_view raw) { return Json::parse(raw); }

std::string describe_unexpected(const Json&) { return {}; }

template <class Record>
Record read_request(const Json&) {
  return Record{};
}

#define VESTREL_INSTANTIATE_REQUEST(Type) template Type read_request<Type>(const Json& value);
VESTREL_REQUEST_RECORDS(VESTREL_INSTANTIATE_REQUEST)
#undef VESTREL_INSTANTIATE_REQUEST

}  // namespace vestrel::records
