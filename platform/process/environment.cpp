// The environment variables, looked up as DOS looks them up, and the environments of
// started programs.
#include "platform/process/environment.h"

#include <cstdlib>

#include "platform/files/fixed_text.h"

// Single lookups go through getenv and yield views or copies, while EnvironmentWith walks environ
// and builds a list of owned "NAME=value" strings, leaving this process's environment unchanged.
extern char** environ;

namespace {

constexpr std::size_t kEnvironmentNameLimit = 31;

}  // namespace

std::string_view GetEnvironment(std::string_view name) {
  FixedText<kEnvironmentNameLimit> upper;
  for (char c : name.substr(0, kEnvironmentNameLimit))
    upper.Append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  const char* value = std::getenv(upper.CStr());
  // The view points into the environment's own storage, so changing that variable later may leave
  // it dangling.
  return value != nullptr ? std::string_view(value) : std::string_view();
}

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    // Without a '=', find gives npos and the whole entry counts as the name.
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& variable : variables) replaced = replaced || variable.first == name;
    if (!replaced) environment.emplace_back(text);
  }
  // Names are not checked against each other: one given twice ends up in the list twice.
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

std::string VariableOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : std::string(fallback);
}
