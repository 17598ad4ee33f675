// The environment variables, looked up as DOS looks them up.
#include "platform/environment.h"

#include <cstdlib>

#include "platform/fixed_text.h"

namespace {

constexpr std::size_t kEnvironmentNameLimit = 31;

}  // namespace

std::string_view GetEnvironment(std::string_view name) {
  FixedText<kEnvironmentNameLimit> upper;
  for (char c : name.substr(0, kEnvironmentNameLimit))
    upper.Append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  const char* value = std::getenv(upper.CStr());
  // The view points into the environment's own storage, so it must be used or copied before the
  // variable is changed.
  return value != nullptr ? std::string_view(value) : std::string_view();
}
