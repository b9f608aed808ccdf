/*
 * Prepares the process heap first, then returns the window program's exit status.
 */
#include "app/app.h"
#include "platform/platform.h"

int main() {
  vestrel::app::prepare_process_heap();
  return vestrel::platform::run();
}
