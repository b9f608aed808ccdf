// Reading listed records from query rows. As with the request reader, the
// record's description drives it: member i comes from column i, and the
// member's type picks the column read.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/fields.h"
#include "records/records.h"
#include "records/result_fields.h"

namespace vestrel::records {

namespace detail {
namespace {

void read_column(const Statement& row, int column, std::int64_t& out) { out = row.integer(column); }
void read_column(const Statement& row, int column, std::string& out) { out = row.text(column); }
void read_column(const Statement& row, int column, std::optional<std::int64_t>& out) {
  out = row.optional_integer(column);
}
// Stored flags are 0 or 1; anything but 1 reads as unset.
void read_column(const Statement& row, int column, bool& out) { out = row.integer(column) == 1; }

template <class Member>
constexpr bool is_list_member = false;
template <class T>
constexpr bool is_list_member<std::vector<T>> = true;

}  // namespace
}  // namespace detail

template <class Record>
Record read_row(const Statement& row) {
  Record record{};
  detail::for_each_field<Record>([&](std::size_t index, const auto& field) {
    auto& member = record.*field.member;
    if constexpr (!detail::is_list_member<std::remove_cvref_t<decltype(member)>>) {
      detail::read_column(row, static_cast<int>(index), member);
    }
  });
  return record;
}

#define VESTREL_INSTANTIATE_ROW(Type) template Type read_row<Type>(const Statement& row);
VESTREL_ROW_RECORDS(VESTREL_INSTANTIATE_ROW)
#undef VESTREL_INSTANTIATE_ROW

}  // namespace vestrel::records
