// Internal to the records folder: the field lists that drive the one reader
// and the one writer of every record.
//
// A record's description names its members in declared order. A member's
// JSON key is its C++ name in camelCase (`fund_scope` -> `fundScope`), so
// the key cannot drift from the member it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vestrel::records::detail {

template <class Owner, class Member>
struct Field {
  std::string_view name;  // the member's snake_case name
  Member Owner::*member;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member) {
  return {name, member};
}

// Specialised once per record by VESTREL_DESCRIBE / VESTREL_DESCRIBE_TUPLE.
template <class Record>
struct Description;

// Calls visit(index, field) for each field in declared order; an exception
// from visit ends the walk.
template <class Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply(
      [&](const auto&... fields) {
        std::size_t index = 0;
        (visit(index++, fields), ...);
      },
      Description<Record>::fields);
}

template <class Record>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cv_t<decltype(Description<Record>::fields)>>;

// The camelCase key of a snake_case member name.
std::string camel_key(std::string_view snake_name);

// The JSON keys of a record in declared order, built once.
template <class Record>
const std::array<std::string, field_count<Record>>& record_keys() {
  static const std::array<std::string, field_count<Record>> keys = [] {
    std::array<std::string, field_count<Record>> built;
    for_each_field<Record>([&](std::size_t index, const auto& field) { built[index] = camel_key(field.name); });
    return built;
  }();
  return keys;
}

}  // namespace vestrel::records::detail

// VESTREL_DESCRIBE(Type, FIELD(a), FIELD(b), ...): an object record whose keys
// are written and read by name. VESTREL_DESCRIBE_TUPLE: a record written as an
// array of its members, without keys.
#define VESTREL_RECORD_DESCRIPTION(Type, is_positional, ...)          \
  template <>                                                         \
  struct Description<Type> {                                          \
    using Self = Type;                                                \
    static constexpr bool positional = is_positional;                 \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);      \
  };
#define VESTREL_DESCRIBE(Type, ...) VESTREL_RECORD_DESCRIPTION(Type, false, __VA_ARGS__)
#define VESTREL_DESCRIBE_TUPLE(Type, ...) VESTREL_RECORD_DESCRIPTION(Type, true, __VA_ARGS__)
#define FIELD(member) ::vestrel::records::detail::field(#member, &Self::member)
