// The terminfo database through ncurses' low-level interface (setupterm, tigetstr, tiparm).
#include "platform/console/terminfo.h"

#include <term.h>

#include <algorithm>
#include <iterator>

#include "platform/files/fixed_text.h"

namespace {

// Writes the number in decimal (at most 11 bytes) and returns where it ends.
char* PutNumber(char* at, int number) {
  if (number >= 0 && number < 10) {  // rows and columns: one or two digits
    *at++ = static_cast<char>('0' + number);
    return at;
  }
  if (number >= 10 && number < 100) {
    *at++ = static_cast<char>('0' + number / 10);
    *at++ = static_cast<char>('0' + number % 10);
    return at;
  }
  auto magnitude = static_cast<unsigned>(number);
  if (number < 0) {
    *at++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// Fills in a pattern made only of literal text, "%i", "%p1%d", "%p2%d" and "%%" (the forms
// ECMA-48 terminals use for cursor motion); false, with out as it was, for any other. The
// text is made in a small buffer and appended a buffer at a time.
bool AppendDirect(std::string& out, std::string_view pattern, int first, int second) {
  std::size_t start = out.size();
  int parameters[2] = {first, second};
  char text[64];
  char* at = text;
  constexpr std::size_t kRoom = 11;  // a number, or one byte
  const char* p = pattern.data();
  const char* end = p + pattern.size();
  while (p < end) {
    if (static_cast<std::size_t>(text + sizeof text - at) < kRoom) {
      out.append(text, at);
      at = text;
    }
    char c = *p++;
    if (c != '%') {
      *at++ = c;
    } else if (p < end && *p == '%') {
      *at++ = '%';
      ++p;
    } else if (p < end && *p == 'i') {
      ++parameters[0];
      ++parameters[1];
      ++p;
    } else if (end - p >= 4 && p[0] == 'p' && (p[1] == '1' || p[1] == '2') && p[2] == '%' &&
               p[3] == 'd') {
      at = PutNumber(at, parameters[p[1] - '1']);
      p += 4;
    } else {
      out.resize(start);
      return false;
    }
  }
  out.append(text, at);
  return true;
}

// The capabilities the program reads, each by its name with the term.h variable that holds it
// in the loaded description, sorted by name. Reading the variable is an index into the
// description, where tigetstr, tigetnum and tigetflag compare the name with every capability
// name they know (some hundreds of instructions a call, and a start makes 79 of them, the
// first also building ncurses' tables). Other names go to ncurses.
template <typename Value>
struct Capability {
  std::string_view Name;
  Value (*Read)();
};
#define QOVA_STRING(name, variable)                         \
  {                                                         \
    name, [] { return static_cast<const char*>(variable); } \
  }
#define QOVA_NUMBER(name, variable)                 \
  {                                                 \
    name, [] { return static_cast<int>(variable); } \
  }
constexpr Capability<const char*> kStrings[] = {
    QOVA_STRING("bel", bell),
    QOVA_STRING("blink", enter_blink_mode),
    QOVA_STRING("bold", enter_bold_mode),
    QOVA_STRING("clear", clear_screen),
    QOVA_STRING("cnorm", cursor_normal),
    QOVA_STRING("cuf", parm_right_cursor),
    QOVA_STRING("cup", cursor_address),
    QOVA_STRING("el", clr_eol),
    QOVA_STRING("hpa", column_address),
    QOVA_STRING("kcbt", key_btab),
    QOVA_STRING("kcub1", key_left),
    QOVA_STRING("kcud1", key_down),
    QOVA_STRING("kcuf1", key_right),
    QOVA_STRING("kcuu1", key_up),
    QOVA_STRING("kdch1", key_dc),
    QOVA_STRING("kend", key_end),
    QOVA_STRING("kent", key_enter),
    QOVA_STRING("kf1", key_f1),
    QOVA_STRING("kf10", key_f10),
    QOVA_STRING("kf11", key_f11),
    QOVA_STRING("kf12", key_f12),
    QOVA_STRING("kf13", key_f13),
    QOVA_STRING("kf14", key_f14),
    QOVA_STRING("kf15", key_f15),
    QOVA_STRING("kf16", key_f16),
    QOVA_STRING("kf17", key_f17),
    QOVA_STRING("kf18", key_f18),
    QOVA_STRING("kf19", key_f19),
    QOVA_STRING("kf2", key_f2),
    QOVA_STRING("kf20", key_f20),
    QOVA_STRING("kf21", key_f21),
    QOVA_STRING("kf22", key_f22),
    QOVA_STRING("kf23", key_f23),
    QOVA_STRING("kf24", key_f24),
    QOVA_STRING("kf25", key_f25),
    QOVA_STRING("kf26", key_f26),
    QOVA_STRING("kf27", key_f27),
    QOVA_STRING("kf28", key_f28),
    QOVA_STRING("kf29", key_f29),
    QOVA_STRING("kf3", key_f3),
    QOVA_STRING("kf30", key_f30),
    QOVA_STRING("kf31", key_f31),
    QOVA_STRING("kf32", key_f32),
    QOVA_STRING("kf33", key_f33),
    QOVA_STRING("kf34", key_f34),
    QOVA_STRING("kf35", key_f35),
    QOVA_STRING("kf36", key_f36),
    QOVA_STRING("kf4", key_f4),
    QOVA_STRING("kf49", key_f49),
    QOVA_STRING("kf5", key_f5),
    QOVA_STRING("kf50", key_f50),
    QOVA_STRING("kf51", key_f51),
    QOVA_STRING("kf52", key_f52),
    QOVA_STRING("kf53", key_f53),
    QOVA_STRING("kf54", key_f54),
    QOVA_STRING("kf55", key_f55),
    QOVA_STRING("kf56", key_f56),
    QOVA_STRING("kf57", key_f57),
    QOVA_STRING("kf58", key_f58),
    QOVA_STRING("kf59", key_f59),
    QOVA_STRING("kf6", key_f6),
    QOVA_STRING("kf60", key_f60),
    QOVA_STRING("kf7", key_f7),
    QOVA_STRING("kf8", key_f8),
    QOVA_STRING("kf9", key_f9),
    QOVA_STRING("khome", key_home),
    QOVA_STRING("kich1", key_ic),
    QOVA_STRING("knp", key_npage),
    QOVA_STRING("kpp", key_ppage),
    QOVA_STRING("op", orig_pair),
    QOVA_STRING("rev", enter_reverse_mode),
    QOVA_STRING("setab", set_a_background),
    QOVA_STRING("setaf", set_a_foreground),
    QOVA_STRING("sgr0", exit_attribute_mode),
    QOVA_STRING("u7", user7),
};
constexpr Capability<int> kNumbers[] = {
    QOVA_NUMBER("colors", max_colors),
};
constexpr Capability<int> kFlags[] = {
    QOVA_NUMBER("am", auto_right_margin),
    QOVA_NUMBER("bce", back_color_erase),
    QOVA_NUMBER("xenl", eat_newline_glitch),
};
#undef QOVA_STRING
#undef QOVA_NUMBER

template <typename Value, std::size_t Count>
constexpr bool SortedByName(const Capability<Value> (&table)[Count]) {
  return std::is_sorted(std::begin(table), std::end(table),
                        [](const auto& a, const auto& b) { return BytesBefore(a.Name, b.Name); });
}
static_assert(SortedByName(kStrings) && SortedByName(kNumbers) && SortedByName(kFlags));

// The named capability's variable, if the table has the name.
template <typename Value, std::size_t Count>
const Capability<Value>* Find(const Capability<Value> (&table)[Count], std::string_view name) {
  const Capability<Value>* found =
      std::lower_bound(std::begin(table), std::end(table), name,
                       [](const Capability<Value>& entry, std::string_view key) {
                         return BytesBefore(entry.Name, key);
                       });
  return found != std::end(table) && !BytesBefore(name, found->Name) ? found : nullptr;
}

}  // namespace

bool LoadTerminfo(int descriptor) { return LoadTerminfoOf(nullptr, descriptor); }

bool LoadTerminfoOf(const char* type, int descriptor) {
  int error = 0;
  return setupterm(type, descriptor, &error) == 0;
}

void UnloadTerminfo() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

const char* TerminfoRaw(const char* name) {
  if (cur_term == nullptr) return nullptr;
  const auto* known = Find(kStrings, name);
  const char* value = known != nullptr ? known->Read() : tigetstr(name);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): ncurses' value for a name that is no string
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

std::string TerminfoString(const char* name) {
  const char* value = TerminfoRaw(name);
  if (value == nullptr) return {};
  std::string_view text = value;
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "$<") {
      std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

int TerminfoNumber(const char* name) {
  if (cur_term == nullptr) return -1;
  const auto* known = Find(kNumbers, name);
  return known != nullptr ? known->Read() : tigetnum(name);
}

bool TerminfoFlag(const char* name) {
  if (cur_term == nullptr) return false;
  const auto* known = Find(kFlags, name);
  return (known != nullptr ? known->Read() : tigetflag(name)) > 0;
}

void AppendFormatted(std::string& out, std::string_view pattern, int first, int second) {
  if (AppendDirect(out, pattern, first, second)) return;
  std::string terminated(pattern);
  if (const char* filled = tiparm(terminated.c_str(), first, second)) out += filled;
}

void AppendFormatted(std::string& out, std::string_view pattern, int first) {
  AppendFormatted(out, pattern, first, 0);
}

std::string Formatted(std::string_view pattern, int first) {
  std::string out;
  AppendFormatted(out, pattern, first);
  return out;
}

std::string Formatted(std::string_view pattern, int first, int second) {
  std::string out;
  AppendFormatted(out, pattern, first, second);
  return out;
}

std::size_t EcmaSequence(char* text, int first, int second, char final) {
  text[0] = '\033';
  text[1] = '[';
  char* at = PutNumber(text + 2, std::max(first, 0));
  if (second > 0) {
    *at++ = ';';
    at = PutNumber(at, second);
  }
  *at++ = final;
  return static_cast<std::size_t>(at - text);
}
