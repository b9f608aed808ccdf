// The dispatcher: exact name matching, the readers of the plain argument
// kinds, and the one place where a command's outcome becomes its answer.
#include <limits>
#include <unordered_map>

#include "app/command_kit.h"

namespace vestrel::app {

namespace commands {

// Call::fail builds its message here; key `id`, command `save` and reason `too big` give: invalid
// args `id` for command `save`: too big.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arguments_text(std::string_view command, std::string_view reason) {
  return "invalid arguments for command `" + std::string(command) + "`: " + std::string(reason);
}

void Call::parse_payload() {
  // Without a payload parsed_ is left as it was; find checks payload_ first, so it never looks at
  // parsed_ in that case.
  if (!payload_) return;
  try {
    parsed_ = records::parse_arguments(*payload_);
  } catch (const Failure& error) {
    throw ArgumentError(invalid_arguments_text(command_, error.text()));
  } catch (const std::exception& error) {
    throw ArgumentError(invalid_arguments_text(command_, error.what()));
  }
}

// Returns nullptr for an absent key but a valid pointer for a key whose value is null, so each
// reader decides what null means. The pointer leads into parsed_ and must not outlive this call
// object.
const Json* Call::find(std::string_view key) {
  if (!payload_) {
    fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  // A payload that parses to something other than an object, such as `[1]`, is treated as having
  // no keys: a required key is then reported missing and an optional one reads as not given.
  if (!parsed_.is_object()) return nullptr;
  const auto found = parsed_.find(std::string(key));
  return found == parsed_.end() ? nullptr : &*found;
}

void Call::fail(std::string_view key, std::string_view reason) const {
  throw ArgumentError(invalid_args_text(command_, key, reason));
}

namespace {

[[noreturn]] void fail_missing(Call& call, std::string_view key) {
  call.fail(key, missing_key_reason(call.command(), key));
}

std::string string_reason(const Json& value) {
  return "invalid type: " + records::describe_unexpected(value) + ", expected a string";
}

// Why a present, non-null value is no signed 64-bit integer; nullopt when it
// is one.
std::optional<std::string> integer_reason(const Json& value) {
  // The JSON library counts unsigned numbers as integers too, so they are excluded here and get
  // the range check below: -5 passes at this line, 5 at the next branch.
  if (value.is_number_integer() && !value.is_number_unsigned()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // 9223372036854775807 is accepted; 9223372036854775808 still fits the unsigned type but gets
    // the reason below.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return "invalid value: integer `" + std::to_string(number) + "`, expected i64";
  }
  // Fractions and whole numbers written as `3.0` end here too, since the parser stores both as
  // floating point.
  return "invalid type: " + records::describe_unexpected(value) + ", expected i64";
}

}  // namespace

// A key that is present but null is no string, so it fails with the type reason and not as a
// missing key.
std::string read_text_argument(Call& call, std::string_view key) {
  const Json* value = call.find(key);
  if (value == nullptr) fail_missing(call, key);
  if (!value->is_string()) call.fail(key, string_reason(*value));
  return value->get<std::string>();
}

// An absent key and an explicit null both give nullopt; an empty string is a value and is returned
// as one.
std::optional<std::string> read_optional_text_argument(Call& call, std::string_view key) {
  const Json* value = call.find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) call.fail(key, string_reason(*value));
  return value->get<std::string>();
}

std::optional<std::int64_t> read_optional_integer_argument(Call& call, std::string_view key) {
  const Json* value = call.find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (auto reason = integer_reason(*value)) call.fail(key, *reason);
  // integer_reason has already refused unsigned values above the signed maximum, so this cast
  // cannot change the number.
  return value->is_number_unsigned() ? static_cast<std::int64_t>(value->get<std::uint64_t>())
                                     : value->get<std::int64_t>();
}

// The text goes out as it is, so the caller must pass finished JSON; failure_answer, by contrast,
// encodes plain text itself.
Answer success_answer(std::string json) { return Answer{true, std::move(json)}; }

// A text that is not valid UTF-8 (a file name from the system, say) still
// gets an answer: the writer replaces the bad bytes.
Answer failure_answer(std::string_view text) { return Answer{false, records::write_json_string(text)}; }

// Turns whatever the wrapper throws into a failed answer, so no exception of the command itself
// reaches the caller.
Answer answer_call(const std::function<Answer()>& wrapper) {
  // Notes left by an earlier call that handled its own exception are stale.
  settle_unwound_locks(false);
  try {
    Answer answer = wrapper();
    // The body may have caught an exception of its own and still answered; the locks unwound on
    // that way are settled as no fault.
    settle_unwound_locks(false);
    return answer;
  } catch (const Failure& failure) {
    // An ordinary refusal leaves the locks usable. This handler must stay ahead of the
    // std::exception one, which would settle the same failure as a fault.
    settle_unwound_locks(false);
    return failure_answer(failure.text());
  } catch (const std::exception& fault) {
    // Not an ordinary refusal: whatever the body held while it unwound may be
    // half changed, so those locks refuse every later use.
    settle_unwound_locks(true);
    return failure_answer(fault.what());
  } catch (...) {
    settle_unwound_locks(true);
    return failure_answer("unknown failure inside the command");
  }
}

// Walks the given table in order and runs the first row whose name matches exactly. nullopt means
// that no row matched, which differs from a command that ran and failed; exceptions from the row
// pass through.
std::optional<Answer> dispatch_in(std::span<const Command> table, std::string_view name,
                                  const std::optional<std::string>& payload, Host& host, State& state) {
  for (const Command& row : table) {
    if (row.name == name) {
      Call call(row.name, payload, host, state);
      return row.run(call);
    }
  }
  return std::nullopt;
}

const Command* find_command(std::string_view name) {
  // Built once, on the first lookup, and shared by later ones. It holds views of the names and
  // pointers to the rows, so the command table must stay in place and unchanged for as long as
  // lookups happen.
  static const std::unordered_map<std::string_view, const Command*> index = [] {
    std::unordered_map<std::string_view, const Command*> rows;
    // emplace keeps the first row of a repeated name, the same choice the scan in dispatch_in
    // makes.
    for (const Command& row : command_table()) rows.emplace(row.name, &row);
    return rows;
  }();
  const auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace commands

// Gives the same result as dispatch_in, but over the full command table and through the index
// instead of a scan.
std::optional<Answer> dispatch_command(std::string_view name, const std::optional<std::string>& arguments, Host& host,
                                       State& state) {
  const commands::Command* row = commands::find_command(name);
  if (row == nullptr) return std::nullopt;
  commands::Call call(row->name, arguments, host, state);
  return row->run(call);
}

}  // namespace vestrel::app
