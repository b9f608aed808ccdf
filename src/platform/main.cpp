#include "platform/platform.h"

int main() { return vestrel::platform::run(); }
