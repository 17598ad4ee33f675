// A text of fixed capacity. Every text the program keeps has a maximum length (8 for a
// directory name, 60 for a typed line, 79 for a search result or a built command line, ...);
// whatever is stored beyond it is cut off without notice. The characters are code page 437
// bytes and live inside the value, so a text never touches the heap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

template <std::size_t Capacity>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  constexpr FixedText() = default;
  constexpr FixedText(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely

  constexpr FixedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // Replaces the contents with the first Capacity characters of text.
  constexpr void Assign(std::string_view text) {
    length_ = static_cast<LengthType>(std::min(text.size(), Capacity));
    std::copy_n(text.data(), length_, chars_.begin());
    chars_[length_] = '\0';
  }

  // Appends as much of text as still fits.
  constexpr void Append(std::string_view text) {
    std::size_t room = Capacity - length_;
    std::size_t count = std::min(text.size(), room);
    std::copy_n(text.data(), count, chars_.begin() + length_);
    length_ = static_cast<LengthType>(length_ + count);
    chars_[length_] = '\0';
  }

  constexpr void Append(char c) { Append(std::string_view(&c, 1)); }

  // Drops the last character, if any.
  constexpr void DropLast() {
    if (length_ > 0) chars_[--length_] = '\0';
  }

  constexpr void Clear() { Assign({}); }

  constexpr std::string_view View() const { return {chars_.data(), length_}; }
  // The first count characters (all of them when there are fewer).
  constexpr std::string_view Head(std::size_t count) const {
    return {chars_.data(), std::min<std::size_t>(count, length_)};
  }
  constexpr const char* CStr() const { return chars_.data(); }
  constexpr std::size_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  constexpr bool Full() const { return length_ == Capacity; }
  constexpr char operator[](std::size_t index) const { return chars_[index]; }

  constexpr bool operator==(std::string_view other) const { return View() == other; }
  template <std::size_t Other>
  constexpr bool operator==(const FixedText<Other>& other) const {
    return View() == other.View();
  }

 private:
  // The length in the smallest type that holds the capacity: a short text is then its
  // characters and one byte more.
  using LengthType =
      std::conditional_t<(Capacity <= 0xFF), std::uint8_t,
                         std::conditional_t<(Capacity <= 0xFFFF), std::uint16_t, std::size_t>>;
  std::array<char, Capacity + 1> chars_{};
  LengthType length_ = 0;
};

// Whether text a comes before text b in byte order (bytes as unsigned values, a text before
// the longer ones it begins): std::string_view's order, compared here without a call, for the
// short names and key sequences the program keeps in sorted tables.
constexpr bool BytesBefore(std::string_view a, std::string_view b) {
  std::size_t length = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

// The fixed lengths of the program's texts.
using DirNameText = FixedText<8>;   // a patch directory name
using TypedText = FixedText<60>;    // typed lines and descriptions
using SearchText = FixedText<79>;   // file-search results and built command lines
using HeaderText = FixedText<100>;  // a header line as written
using LongText = FixedText<255>;    // every other text (list rows, ...)
