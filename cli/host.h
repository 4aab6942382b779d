#pragma once
// What the program lends its display modules (platform/module_abi.h): the platform's
// services of `console` and the files' PNG writers.
#include "platform/module_abi.h"

HostServices program_host_services(ConsoleState& console);
