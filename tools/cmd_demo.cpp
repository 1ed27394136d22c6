#include "tool_common.h"
#include <CLI/CLI.hpp>
namespace norbtool {
void AddDemoCommand(CLI::App&) {}
}
