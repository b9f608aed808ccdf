// The machinery behind the command table: one `Call` per incoming command,
// the argument kinds that read a call's JSON payload (or hand over a state
// object), and `command(...)`, which turns one table row into a wrapper that
// reads the arguments in order, runs the body and writes its answer.
//
// A row reads like its command's signature:
//
//   command<std::vector<Fund>>("create_fund", create_fund,
//                              input<NewFundInput>("input"), text("sessionToken"), db, sessions, journal)
//
// The body receives the values in the same order: a request record as
// `const NewFundInput&` (the id alone, as `std::int64_t`, for the one-field
// id records read with `id_input<FundStatusInput>("input")`), texts as
// `const std::string&`, optional texts as
// `const std::optional<std::string>&`, optional integers as
// `std::optional<std::int64_t>`, state objects as `DatabaseHandle&`,
// `SessionStore&`, `LoginAttemptStore&`, `AuditJournalLock&`, and `app` /
// `window` as `app::Host&`. It returns the row's result type (`void` for a
// command that answers null) or throws Failure with its message text.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "records/records.h"

namespace vestrel::app::commands {

using Json = records::Json;

// One call being answered: the command's name, its payload and the program
// around it.
class Call {
 public:
  Call(std::string_view command, const std::optional<std::string>& payload, Host& host, State& state)
      : command_(command), payload_(payload), host_(host), state_(state) {}

  std::string_view command() const { return command_; }
  Host& host() const { return host_; }
  State& state() const { return state_; }

  // Parses the argument text. Text that is not JSON at all ends the call,
  // whatever the command reads: "invalid arguments for command `{command}`: "
  // and the JSON reader's text. A byte payload is left for the arguments.
  void parse_payload();

  // The value of `key` in the argument object, or nullptr when the key is
  // absent or the payload is not an object. A byte payload ends the call with
  // the argument error.
  const Json* find(std::string_view key);

  // Ends the call with "invalid args `{key}` for command `{command}`: {reason}".
  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

 private:
  std::string_view command_;
  const std::optional<std::string>& payload_;
  Host& host_;
  State& state_;
  Json parsed_;
};

// An argument that could not be read; its text is the whole answer.
class ArgumentError : public Failure {
 public:
  using Failure::Failure;
};

// The texts of the argument errors: "invalid args `{key}` for command
// `{command}`: {reason}" (Call::fail), the reason of an absent key "command
// {command} missing required key {key}", and "invalid arguments for command
// `{command}`: {reason}" for argument text that is no JSON at all.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string invalid_arguments_text(std::string_view command, std::string_view reason);

// ---------------------------------------------------------------------------
// Argument kinds

// One argument that a command reads from its payload, for the tool that types
// the front-end's calls: its key and what it holds, a request record by its
// name or one of "string" and "number"; an optional one may be absent or null.
struct ArgumentShape {
  std::string_view key;
  std::string_view type;
  bool optional = false;
};

// The readers of the plain kinds; each returns the value or ends the call with
// the argument error.
std::string read_text_argument(Call& call, std::string_view key);
std::optional<std::string> read_optional_text_argument(Call& call, std::string_view key);
std::optional<std::int64_t> read_optional_integer_argument(Call& call, std::string_view key);

template <class Record>
struct InputArgument {
  using value_type = Record;
  std::string_view key;
  ArgumentShape shape() const { return {key, records::record_name<Record>()}; }
  Record read(Call& call) const {
    const Json* value = call.find(key);
    if (value == nullptr) call.fail(key, missing_key_reason(call.command(), key));
    try {
      return records::read_request<Record>(*value);
    } catch (const Failure& error) {
      call.fail(key, error.text());
    }
  }
};

// A one-field id record (FundStatusInput, ...) read in full, of which the
// body receives the id alone.
template <class Record>
struct IdInputArgument {
  using value_type = std::int64_t;
  std::string_view key;
  ArgumentShape shape() const { return {key, records::record_name<Record>()}; }
  std::int64_t read(Call& call) const { return InputArgument<Record>{key}.read(call).id; }
};

struct TextArgument {
  using value_type = std::string;
  std::string_view key;
  ArgumentShape shape() const { return {key, "string"}; }
  std::string read(Call& call) const { return read_text_argument(call, key); }
};

struct OptionalTextArgument {
  using value_type = std::optional<std::string>;
  std::string_view key;
  ArgumentShape shape() const { return {key, "string", true}; }
  value_type read(Call& call) const { return read_optional_text_argument(call, key); }
};

struct OptionalIntegerArgument {
  using value_type = std::optional<std::int64_t>;
  std::string_view key;
  ArgumentShape shape() const { return {key, "number", true}; }
  value_type read(Call& call) const { return read_optional_integer_argument(call, key); }
};

// State objects and handles are not read from the payload: they can neither
// be missing nor malformed, and the front-end never sends them.
template <class T, T& (*Pick)(Call&)>
struct HandleArgument {
  using value_type = T&;
  T& read(Call& call) const { return Pick(call); }
};

// The payload arguments among a row's kinds, in reading order.
template <class Kind>
void add_shape(std::vector<ArgumentShape>& shapes, const Kind& kind) {
  if constexpr (requires(const Kind& read) { read.shape(); }) shapes.push_back(kind.shape());
}

inline DatabaseHandle& pick_db(Call& call) { return call.state().db; }
inline SessionStore& pick_sessions(Call& call) { return call.state().sessions; }
inline LoginAttemptStore& pick_auth_attempts(Call& call) { return call.state().auth_attempts; }
inline AuditJournalLock& pick_journal(Call& call) { return call.state().journal; }
inline Host& pick_host(Call& call) { return call.host(); }

template <class Record>
constexpr InputArgument<Record> input(std::string_view key) {
  return {key};
}
template <class Record>
constexpr IdInputArgument<Record> id_input(std::string_view key) {
  return {key};
}
constexpr TextArgument text(std::string_view key) { return {key}; }
constexpr OptionalTextArgument optional_text(std::string_view key) { return {key}; }
constexpr OptionalIntegerArgument optional_integer(std::string_view key) { return {key}; }

inline constexpr HandleArgument<DatabaseHandle, pick_db> db{};
inline constexpr HandleArgument<SessionStore, pick_sessions> sessions{};
inline constexpr HandleArgument<LoginAttemptStore, pick_auth_attempts> auth_attempts{};
inline constexpr HandleArgument<AuditJournalLock, pick_journal> journal{};
// The program around the backend, standing for the application handle...
inline constexpr HandleArgument<Host, pick_host> app{};
// ...and for the window whose web view made the call (the program has one).
inline constexpr HandleArgument<Host, pick_host> window{};

// ---------------------------------------------------------------------------
// Rows

// One row of the table: the exact name, what it answers and the arguments it
// reads (both for the tool that types the front-end's calls) and the wrapper
// that answers a call.
struct Command {
  std::string_view name;
  records::AnswerShape answer;
  std::vector<ArgumentShape> arguments;
  std::function<Answer(Call&)> run;
};

Answer success_answer(std::string json);
Answer failure_answer(std::string_view text);

// Runs `wrapper` so that nothing escapes it: a Failure becomes its text; any
// other exception becomes its text too, and poisons the locks it unwound.
Answer answer_call(const std::function<Answer()>& wrapper);

template <class Result, class Body, class... Kinds>
Command command(std::string_view name, Body body, Kinds... kinds) {
  static_assert(std::is_invocable_v<Body&, typename Kinds::value_type&...>,
                "the body must take the row's arguments in reading order");
  static_assert(std::is_same_v<std::invoke_result_t<Body&, typename Kinds::value_type&...>, Result>,
                "the body must return the row's result type");
  std::vector<ArgumentShape> arguments;
  (add_shape(arguments, kinds), ...);
  return Command{name, records::AnswerShapeOf<Result>::value, std::move(arguments), [body, kinds...](Call& call) -> Answer {
                   return answer_call([&]() -> Answer {
                     call.parse_payload();
                     // Braced initialisation reads the arguments left to right.
                     std::tuple<typename Kinds::value_type...> values{kinds.read(call)...};
                     if constexpr (std::is_void_v<Result>) {
                       std::apply(body, values);
                       return success_answer("null");
                     } else {
                       return success_answer(records::write_json(std::apply(body, values)));
                     }
                   });
                 }};
}

// The 69 commands of the program, in the table's order.
std::span<const Command> command_table();

// Finds the row of exactly this name, or nullptr.
const Command* find_command(std::string_view name);

// Answers a call through `table` (a test may pass a table of its own).
std::optional<Answer> dispatch_in(std::span<const Command> table, std::string_view name,
                                  const std::optional<std::string>& payload, Host& host, State& state);

}  // namespace vestrel::app::commands
