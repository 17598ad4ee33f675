// The process environment as the command lines see it.
#pragma once

#include <string_view>

// The value of an environment variable (the name is looked up in capitals, at most 31
// characters of it); empty when absent. The value comes whole.
std::string_view GetEnvironment(std::string_view name);
