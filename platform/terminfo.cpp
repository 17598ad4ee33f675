// The terminfo database through ncurses' low-level interface (setupterm, tigetstr, tiparm).
#include "platform/terminfo.h"

#include <term.h>

#include <charconv>

namespace {

// Fills in a pattern made only of literal text, "%i", "%p1%d", "%p2%d" and "%%" (the forms
// ECMA-48 terminals use for cursor motion); false, with out as it was, for any other. The
// text is made in a small buffer and appended a buffer at a time.
bool AppendDirect(std::string& out, std::string_view pattern, int first, int second) {
  std::size_t start = out.size();
  int parameters[2] = {first, second};
  char text[64];
  char* at = text;
  constexpr std::size_t kRoom = 12;  // a number, or one byte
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
      at = std::to_chars(at, text + sizeof text, parameters[p[1] - '1']).ptr;
      p += 4;
    } else {
      out.resize(start);
      return false;
    }
  }
  out.append(text, at);
  return true;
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
  const char* value = tigetstr(name);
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

int TerminfoNumber(const char* name) { return cur_term != nullptr ? tigetnum(name) : -1; }

bool TerminfoFlag(const char* name) { return cur_term != nullptr && tigetflag(name) > 0; }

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
