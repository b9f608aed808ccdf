#include "app/app.h"

namespace vestrel::app {

std::optional<Answer> dispatch_command(std::string_view, const std::optional<std::string>&, Host&, State&) {
  return std::nullopt;
}

}  // namespace vestrel::app
