// The process environment: as the command lines see it, and as a started program gets it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The value of an environment variable (the name is looked up in capitals, at most 31
// characters of it); empty when absent. The value comes whole.
std::string_view GetEnvironment(std::string_view name);

// This process's environment with the given variables set (replacing their values).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables);

// The value of this process's environment variable, or the fallback when it is not set.
std::string VariableOr(const char* name, std::string_view fallback);
