// The diffing renderer. Each Present compares the cells the model reports as damaged with the
// shadow of the terminal and sends those that differ, grouped into runs: the cursor moves only
// across gaps, and attributes change only between cells that need different ones. When most
// of the screen changes to blanks (a cleared screen), it clears the terminal and sends only
// the rest.
#include "platform/console/renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/console/code_page_437.h"
#include "platform/console/terminfo.h"

namespace {

// PC colour numbers 0-7 to ANSI colour numbers.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};
// Rewriting up to this many cells the terminal already shows is cheaper than a cursor move.
constexpr int kLongestBridge = 4;
// A clear costs about as much as sending this many cells.
constexpr int kClearCost = 16;
// A clear is weighed only when at least this many cells are damaged: a clear (or a scroll) of
// the model damages every cell, and weighing it costs a look at every cell.
constexpr int kClearWeighedFrom = kScreenColumns * kScreenRows / 2;

const Cell kDefaultBlank{' ', kTerminalColour, kTerminalColour, false};

// The cursor motions of ECMA-48 terminals: the address (row and column from 1,
// ";"-separated), the column address, and a move to the right.
constexpr std::string_view kEcmaCursorAddress = "\033[%i%p1%d;%p2%dH";
constexpr std::string_view kEcmaColumnAddress = "\033[%i%p1%dG";
constexpr std::string_view kEcmaCursorRight = "\033[%p1%dC";

// The escape in many sgr0 strings that chooses the ASCII character set again.
constexpr std::string_view kAsciiSet = "\033(B";

// An attribute string without the escape that chooses the ASCII character set.
std::string WithoutCharsetReset(std::string text) {
  if (text == kAsciiSet) return text;  // all the terminal has to reset with
  for (std::size_t at = text.find(kAsciiSet); at != std::string::npos; at = text.find(kAsciiSet))
    text.erase(at, kAsciiSet.size());
  return text;
}

// Byte 0 shows as a blank, like the space.
bool IsBlank(std::uint8_t character) { return character == ' ' || character == 0; }

// Whether two cells are the same to the bit: one compare of their four bytes.
static_assert(sizeof(Cell) == sizeof(std::uint32_t));
bool SameBits(const Cell& a, const Cell& b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Whether two cells look the same on the terminal: a blank shows only its background.
bool LooksSame(const Cell& a, const Cell& b) {
  if (SameBits(a, b)) return true;
  return IsBlank(a.Char) && IsBlank(b.Char) && a.Background == b.Background;
}

// Whether the shadow's cell is one the terminal shows something unknown at.
bool IsUnknown(const Cell& cell) { return SameBits(cell, kUnknownCell); }

// Whether the terminal shows the cells from first to last (columns from 1) of the row exactly
// as the model holds them: compared as a block of bytes, without a look at each cell (a clear
// of a screen that was blank damages many cells and changes none). An unknown cell of the
// shadow never matches a cell of the model.
static_assert(std::has_unique_object_representations_v<Cell>);
bool ShownToTheBit(const Renderer& renderer, const ScreenModel& model, int row, int first,
                   int last) {
  std::size_t count = static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1;
  return std::memcmp(renderer.Shadow[row - 1] + first - 1, model.Cells[row - 1] + first - 1,
                     count * sizeof(Cell)) == 0;
}

// Whether the cells from first to last (indexes from 0) are all the same to the bit: one block
// compare of the stretch against itself one cell on.
bool AllSame(const Cell* cells, int first, int last) {
  return last <= first || std::memcmp(cells + first, cells + first + 1,
                                      static_cast<std::size_t>(last - first) * sizeof(Cell)) == 0;
}

// How many of the cells from first to last (indexes from 0) the shadow does not show as the
// model's cells look. A stretch of one cell throughout, where the terminal shows one cell
// throughout (a cleared screen and what it shows), is judged by its first cell.
int ChangedCells(const Cell* shadow, const Cell* cells, int first, int last) {
  if (last < first) return 0;
  if (AllSame(cells, first, last) && AllSame(shadow, first, last))
    return LooksSame(shadow[first], cells[first]) ? 0 : last - first + 1;
  int changed = 0;
  for (int index = first; index <= last; ++index)
    if (!LooksSame(shadow[index], cells[index])) ++changed;
  return changed;
}

// Makes every cell of the shadow the one given: a row filled, then copied whole.
void FillShadow(Renderer& renderer, const Cell& cell) {
  std::fill(std::begin(renderer.Shadow[0]), std::end(renderer.Shadow[0]), cell);
  for (int row = 1; row < kScreenRows; ++row)
    std::memcpy(renderer.Shadow[row], renderer.Shadow[0], sizeof renderer.Shadow[0]);
}

// Whether any of the shadow's cells from first to last (indexes from 0) is unknown.
bool AnyUnknown(const Cell* shadow, int first, int last) {
  for (int index = first; index <= last; ++index)
    if (IsUnknown(shadow[index])) return true;
  return false;
}

// Whether the terminal can set colours.
bool HasColour(const TerminalCaps& caps) {
  return caps.Colours >= 8 && !caps.SetForeground.empty() && !caps.SetBackground.empty();
}

// The terminal attributes that show a cell's colours (from the renderer's tables).
TerminalPen PenFor(const Renderer& renderer, const Cell& cell) {
  TerminalPen pen;
  if (cell.Foreground != kTerminalColour) {
    int index = (cell.Foreground & 7) | (cell.Foreground >= 8 ? 8 : 0);
    const ForegroundPen& part = renderer.ForegroundPens[static_cast<std::size_t>(index)];
    pen.Foreground = part.Colour;
    pen.Bold = part.Bold;
  }
  if (cell.Background != kTerminalColour) {
    const BackgroundPen& part = renderer.BackgroundPens[cell.Background & 7];
    pen.Background = part.Colour;
    pen.Reverse = part.Reverse;
  }
  pen.Blink = cell.Blink && renderer.BlinkShown;
  return pen;
}

// Fills in the tables PenFor reads: bright foregrounds are colours 8-15 where the terminal has
// them, else bold; without colours a background shows as reverse.
void MakePenTables(Renderer& renderer) {
  const TerminalCaps& caps = renderer.Caps;
  bool colour = HasColour(caps);
  bool brightColours = colour && caps.Colours >= 16;
  for (std::size_t pc = 0; pc < renderer.ForegroundPens.size(); ++pc) {
    int base = kPcToAnsi[pc & 7];
    bool bright = pc >= 8;
    ForegroundPen& part = renderer.ForegroundPens[pc];
    if (colour) part.Colour = static_cast<std::int8_t>(brightColours && bright ? base + 8 : base);
    part.Bold = bright && !brightColours && !caps.Bold.empty();
  }
  for (std::size_t pc = 0; pc < renderer.BackgroundPens.size(); ++pc) {
    BackgroundPen& part = renderer.BackgroundPens[pc];
    if (colour) {
      part.Colour = static_cast<std::int8_t>(kPcToAnsi[pc]);
    } else {
      part.Reverse = pc != 0 && !caps.Reverse.empty();
    }
  }
  renderer.BlinkShown = !caps.Blink.empty();
}

// The attributes to draw a cell with: a blank needs only its background, so it keeps the
// rest of the current attributes and saves a change.
TerminalPen PenToShow(const Renderer& renderer, const Cell& cell) {
  TerminalPen wanted = PenFor(renderer, cell);
  if (!IsBlank(cell.Char) || !renderer.PenKnown || wanted.Reverse || renderer.Pen.Reverse)
    return wanted;
  TerminalPen kept = renderer.Pen;
  kept.Background = wanted.Background;
  return kept;
}

// Whether the string is a plain SGR sequence: "\033[", digits and semicolons, "m".
bool IsPlainSgr(std::string_view text) {
  if (text.size() < 3 || !text.starts_with("\033[") || text.back() != 'm') return false;
  std::string_view parameters = text.substr(2, text.size() - 3);
  return std::all_of(parameters.begin(), parameters.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The attribute string, classified: whether it is a plain SGR sequence.
AttributeString ClassifiedAttribute(std::string text) {
  bool sgr = IsPlainSgr(text);
  return AttributeString{std::move(text), sgr};
}

// The parameters of a plain SGR string ("\033[1;34m" gives "1;34", "\033[m" gives "0").
std::string_view SgrParameters(const AttributeString& attribute) {
  std::string_view text = attribute.Text;
  return text.size() == 3 ? std::string_view("0") : text.substr(2, text.size() - 3);
}

// Appends attribute strings (those there are), joining plain SGR strings that follow each
// other into one. The joined sequence is made in a small buffer and appended whole.
void AppendAttributes(std::string& out, const std::array<const AttributeString*, 6>& pieces) {
  const AttributeString* only = nullptr;  // the one piece there is, most often a colour
  int count = 0;
  for (const AttributeString* piece : pieces) {
    if (piece == nullptr || piece->Text.empty()) continue;
    only = piece;
    ++count;
  }
  if (count == 1) {
    out += only->Text;
    return;
  }
  char joined[64];
  std::size_t length = 0;  // a sequence begun and not yet ended, when not 0
  auto end = [&] {
    if (length == 0) return;
    joined[length++] = 'm';
    out.append(joined, length);
    length = 0;
  };
  for (const AttributeString* piece : pieces) {
    if (piece == nullptr || piece->Text.empty()) continue;
    std::string_view parameters = piece->Sgr ? SgrParameters(*piece) : std::string_view();
    // "\033[" or ";", the parameters and the final "m" must fit.
    if (piece->Sgr && parameters.size() + 3 > sizeof joined - length) end();
    if (!piece->Sgr || parameters.size() + 3 > sizeof joined) {
      end();
      out += piece->Text;
      continue;
    }
    if (length == 0) {
      joined[length++] = '\033';
      joined[length++] = '[';
    } else {
      joined[length++] = ';';
    }
    std::memcpy(joined + length, parameters.data(), parameters.size());
    length += parameters.size();
  }
  end();
}

// Brings the terminal's attributes to the wanted ones with as little as it takes.
void ChangePen(Renderer& renderer, const TerminalPen& wanted, std::string& out) {
  if (renderer.PenKnown) {
    TerminalPen& pen = renderer.Pen;
    if (pen == wanted) return;
    // The most common change, another foreground and nothing else, is one string.
    if (wanted.Foreground >= 0 && pen.Background == wanted.Background && pen.Bold == wanted.Bold &&
        pen.Blink == wanted.Blink && pen.Reverse == wanted.Reverse) {
      out += renderer.Foregrounds[static_cast<std::size_t>(wanted.Foreground)].Text;
      pen.Foreground = wanted.Foreground;
      return;
    }
  }
  const TerminalCaps& caps = renderer.Caps;
  TerminalPen pen = renderer.PenKnown ? renderer.Pen : TerminalPen{};
  bool off = !renderer.PenKnown || (pen.Bold && !wanted.Bold) || (pen.Blink && !wanted.Blink) ||
             (pen.Reverse && !wanted.Reverse);
  bool toDefault = (wanted.Foreground < 0 && pen.Foreground >= 0) ||
                   (wanted.Background < 0 && pen.Background >= 0);
  // Another program may have left another character set chosen.
  if (!renderer.PenKnown) out += caps.CharsetReset;
  std::array<const AttributeString*, 6> pieces{};
  if (off || (toDefault && caps.OriginalPair.empty())) {
    pieces[0] = &renderer.Reset;
    pen = TerminalPen{};
  } else if (toDefault) {
    pieces[0] = &renderer.Original;
    pen.Foreground = pen.Background = -1;
  }
  if (wanted.Foreground >= 0 && wanted.Foreground != pen.Foreground)
    pieces[1] = &renderer.Foregrounds[static_cast<std::size_t>(wanted.Foreground)];
  if (wanted.Background >= 0 && wanted.Background != pen.Background)
    pieces[2] = &renderer.Backgrounds[static_cast<std::size_t>(wanted.Background)];
  if (wanted.Bold && !pen.Bold) pieces[3] = &renderer.Bold;
  if (wanted.Blink && !pen.Blink) pieces[4] = &renderer.Blink;
  if (wanted.Reverse && !pen.Reverse) pieces[5] = &renderer.Reverse;
  AppendAttributes(out, pieces);
  renderer.Pen = wanted;
  renderer.PenKnown = true;
}

// The terminal's cursor is somewhere unknown.
void ForgetCursor(Renderer& renderer) { renderer.CursorColumn = renderer.CursorRow = 0; }

// Appends the character as the terminal shows it.
void AppendGlyph(const TerminalCaps& caps, std::uint8_t character, std::string& out) {
  if (caps.Utf8) {
    out += Cp437ToUtf8(character);
  } else {
    out += Cp437ToAscii(character);
  }
}

// Writes one cell at the terminal's cursor in the current attributes and records it in the
// shadow.
void PutGlyph(Renderer& renderer, const Cell& cell, std::string& out) {
  int column = renderer.CursorColumn, row = renderer.CursorRow;
  AppendGlyph(renderer.Caps, cell.Char, out);
  renderer.Shadow[row - 1][column - 1] = cell;
  if (column < kScreenColumns) {
    ++renderer.CursorColumn;
  } else {
    ForgetCursor(renderer);  // the terminal now waits to wrap; where exactly varies
  }
}

// Writes one cell at the terminal's cursor and records it in the shadow.
void PutCell(Renderer& renderer, const Cell& cell, std::string& out) {
  TerminalPen pen = PenToShow(renderer, cell);
  // Within a run of cells of one colour the attributes are already right.
  if (!renderer.PenKnown || !(pen == renderer.Pen)) ChangePen(renderer, pen, out);
  PutGlyph(renderer, cell, out);
}

// Writes count cells, each the same to the bit as the one given, from the terminal's cursor
// on, and records them in the shadow: the attributes are looked at once, the glyph made once.
// The terminal's cursor is then past them (forgotten after column 80).
void PutRun(Renderer& renderer, const Cell& cell, int count, std::string& out) {
  PutCell(renderer, cell, out);
  if (count == 1) return;
  int column = renderer.CursorColumn, row = renderer.CursorRow;
  if (renderer.Caps.Utf8) {
    std::string_view glyph = Cp437ToUtf8(cell.Char);
    if (glyph.size() == 1) {
      out.append(static_cast<std::size_t>(count - 1), glyph[0]);
    } else {
      for (int written = 1; written < count; ++written) out += glyph;
    }
  } else {
    out.append(static_cast<std::size_t>(count - 1), Cp437ToAscii(cell.Char));
  }
  Cell* shadow = renderer.Shadow[row - 1] + column - 1;
  std::fill(shadow, shadow + count - 1, cell);
  if (column + count - 2 < kScreenColumns) {
    renderer.CursorColumn = column + count - 1;
  } else {
    ForgetCursor(renderer);  // the terminal now waits to wrap; where exactly varies
  }
}

// Moves right along the row by rewriting what the terminal already shows there, when that is
// short and needs no change of attributes.
bool Bridge(Renderer& renderer, int column, std::string& out) {
  int row = renderer.CursorRow;
  int from = renderer.CursorColumn;
  if (column - from > kLongestBridge || !renderer.PenKnown) return false;
  for (int c = from; c < column; ++c) {
    if (IsUnknown(renderer.Shadow[row - 1][c - 1])) return false;
    if (!(PenToShow(renderer, renderer.Shadow[row - 1][c - 1]) == renderer.Pen)) return false;
  }
  for (int c = from; c < column; ++c) PutCell(renderer, renderer.Shadow[row - 1][c - 1], out);
  return true;
}

// How many decimal digits a number from 0 has.
int Digits(int number) {
  int digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

void AppendEcma(std::string& out, int first, int second, char final) {
  char text[kEcmaSequenceRoom];
  out.append(text, EcmaSequence(text, first, second, final));
}

// The ECMA-48 cursor address, with a column of 1 left out ("\033[5H").
std::size_t EcmaAddress(char* text, int column, int row) {
  return EcmaSequence(text, row, column == 1 ? 0 : column, 'H');
}

// The shortest ECMA-48 motion to (column, row): the address, the column address along the
// row, or a move right, chosen by their lengths before any is written.
void MoveEcma(const Renderer& renderer, int column, int row, std::string& out) {
  const TerminalCaps& caps = renderer.Caps;
  bool sameRow = renderer.CursorRow == row;
  int address = 3 + Digits(row) + (column == 1 ? 0 : 1 + Digits(column));
  int across = sameRow && !caps.ColumnAddress.empty() ? 3 + Digits(column) : address;
  int distance = column - renderer.CursorColumn;
  bool rightward = sameRow && distance > 0 && !caps.CursorRight.empty();
  int right = rightward ? 3 + Digits(distance) : address;
  if (right < address && right < across) {
    AppendEcma(out, distance, 0, 'C');
  } else if (across < address) {
    AppendEcma(out, column, 0, 'G');
  } else {
    char text[kEcmaSequenceRoom];
    out.append(text, EcmaAddress(text, column, row));
  }
}

// Moves the terminal's cursor to (column, row) by the shortest means it has.
void MoveTo(Renderer& renderer, int column, int row, std::string& out) {
  if (renderer.CursorRow == row && renderer.CursorColumn == column) return;
  const TerminalCaps& caps = renderer.Caps;
  bool sameRow = renderer.CursorRow == row;
  if (sameRow && column > renderer.CursorColumn && Bridge(renderer, column, out)) return;
  if (renderer.EcmaMotion) {
    MoveEcma(renderer, column, row, out);
    renderer.CursorColumn = column;
    renderer.CursorRow = row;
    return;
  }
  std::string best = Formatted(caps.CursorAddress, row - 1, column - 1);
  // An ECMA-48 cursor position may leave out a column of 1 ("\033[5H").
  if (column == 1 && caps.CursorAddress == kEcmaCursorAddress) best.erase(best.size() - 3, 2);
  if (sameRow && !caps.ColumnAddress.empty()) {
    std::string across = Formatted(caps.ColumnAddress, column - 1);
    if (across.size() < best.size()) best = across;
  }
  if (sameRow && column > renderer.CursorColumn && !caps.CursorRight.empty()) {
    std::string right = Formatted(caps.CursorRight, column - renderer.CursorColumn);
    if (right.size() < best.size()) best = right;
  }
  out += best;
  renderer.CursorColumn = column;
  renderer.CursorRow = row;
}

// How many cells the damage holds.
int DamagedCells(const ScreenDamage& damage) {
  int cells = 0;
  for (std::uint32_t rows = damage.Rows; rows != 0; rows &= rows - 1) {
    int row = std::countr_zero(rows);
    cells += damage.Last[row] - damage.First[row] + 1;
  }
  return cells;
}

// How many blanks of the model show each background: 0-7, then the terminal's own (8).
using BlankCounts = std::array<int, 9>;
BlankCounts CountBlanks(const ScreenModel& model) {
  BlankCounts counts{};
  for (const auto& row : model.Cells) {
    // A row of one cell throughout (most rows of a cleared screen) is counted at once: each
    // cell is the same to the bit as the next one.
    if (std::memcmp(row, row + 1, sizeof row - sizeof row[0]) == 0) {
      if (IsBlank(row[0].Char))
        counts[row[0].Background == kTerminalColour ? 8 : row[0].Background & 7] += kScreenColumns;
      continue;
    }
    for (const Cell& cell : row) {
      if (!IsBlank(cell.Char)) continue;
      ++counts[cell.Background == kTerminalColour ? 8 : cell.Background & 7];
    }
  }
  return counts;
}

// The blank a clear leaves: the default one, or with background colour erase on a terminal
// of exactly the model's size, a blank in the background most blanks of the model have.
Cell ClearBlank(const Renderer& renderer, const BlankCounts& counts) {
  const TerminalCaps& caps = renderer.Caps;
  if (!caps.BackgroundColourErase || !HasColour(caps) || renderer.Width != kScreenColumns ||
      renderer.Height != kScreenRows)
    return kDefaultBlank;
  std::size_t most = 8;
  for (std::size_t i = 0; i < 8; ++i)
    if (counts[i] > counts[most]) most = i;
  Cell blank = kDefaultBlank;
  if (most < 8) blank.Background = static_cast<std::uint8_t>(most);
  return blank;
}

// Whether clearing the terminal to the blank and then sending what differs from it is cheaper
// than sending the changed cells. Never when it would wipe cells the model does not redraw
// and the renderer cannot restore (what another program left).
bool ClearIsCheaper(const Renderer& renderer, const ScreenModel& model, const ScreenDamage& damage,
                    const Cell& blank, const BlankCounts& counts) {
  if (renderer.Caps.Clear.empty()) return false;
  // After a clear, every cell but the blanks of the blank's background is sent.
  int afterClear = kScreenColumns * kScreenRows -
                   counts[blank.Background == kTerminalColour ? 8 : blank.Background & 7];
  auto cheaper = [afterClear](int changed) {
    return changed >= kScreenColumns && afterClear + kClearCost < changed;
  };
  // With every cell damaged no cell is left as it is, so the count can stop once it is enough.
  bool whole = DamagedCells(damage) == kScreenColumns * kScreenRows;
  int changed = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    const Cell* shadow = renderer.Shadow[row];
    // The damaged columns, from 0; none (first beyond last) when the row has no damage.
    bool damaged = damage.First[row] != 0;
    int first = damaged ? damage.First[row] - 1 : kScreenColumns;
    int last = damaged ? damage.Last[row] - 1 : kScreenColumns - 1;
    if (AnyUnknown(shadow, 0, first - 1) || AnyUnknown(shadow, last + 1, kScreenColumns - 1))
      return false;
    // Damaged cells shown as they are (compared as a block) are none changed.
    if (damaged && !ShownToTheBit(renderer, model, row + 1, first + 1, last + 1))
      changed += ChangedCells(shadow, model.Cells[row], first, last);
    if (whole && cheaper(changed)) return true;
  }
  return cheaper(changed);
}

// Clears the terminal to the blank; afterwards every cell of the model is sent that differs.
void ClearTerminal(Renderer& renderer, ScreenDamage& damage, const Cell& blank, std::string& out) {
  ChangePen(renderer, PenFor(renderer, blank), out);
  out += renderer.Caps.Clear;
  FillShadow(renderer, renderer.Caps.Clear.empty() ? kUnknownCell : blank);
  renderer.CursorColumn = renderer.CursorRow = renderer.Caps.Clear.empty() ? 0 : 1;
  DamageAll(damage);
}

// Whether erasing fills with this blank: the default one always; one with a background
// colour where the terminal erases in the current background and has no columns beyond the
// model's, which would be coloured too.
bool ErasesTo(const Renderer& renderer, const Cell& blank) {
  if (blank.Background == kTerminalColour) return true;
  return renderer.Caps.BackgroundColourErase && HasColour(renderer.Caps) &&
         renderer.Width == kScreenColumns;
}

// The column from which the rest of the row is better erased than written: the row ends in
// blanks of one background, several of which need sending, and none of which shows something
// the renderer cannot restore. 0 when there is none. Only for a damaged row.
int EraseFrom(const Renderer& renderer, const ScreenModel& model, const ScreenDamage& damage,
              int row) {
  if (renderer.Caps.EraseLine.empty()) return 0;
  const Cell& last = CellAt(model, kScreenColumns, row);
  if (!IsBlank(last.Char) || !ErasesTo(renderer, last)) return 0;
  // The run of blanks ends the row; when the last damaged cell is not in it, nothing in it
  // needs sending.
  if (!LooksSame(CellAt(model, damage.Last[row - 1], row), last)) return 0;
  const Cell* cells = model.Cells[row - 1];
  const Cell* shadow = renderer.Shadow[row - 1];
  // Where the run begins: at column 1 for a row of one cell throughout (a cleared row).
  int from = kScreenColumns;
  if (AllSame(cells, 0, kScreenColumns - 1)) {
    from = 1;
  } else {
    while (from > 1 && LooksSame(cells[from - 2], last)) --from;
  }
  // The erase would wipe the undamaged cells of the run: none may be unknown.
  int firstDamaged = std::max(from, static_cast<int>(damage.First[row - 1]));
  int lastDamaged = damage.Last[row - 1];
  if (AnyUnknown(shadow, from - 1, firstDamaged - 2) ||
      AnyUnknown(shadow, lastDamaged, kScreenColumns - 1))
    return 0;
  int changed = ChangedCells(shadow, cells, firstDamaged - 1, lastDamaged - 1);
  return changed > static_cast<int>(renderer.Caps.EraseLine.size()) ? from : 0;
}

// Erases the row from the column on to the blank.
void EraseRest(Renderer& renderer, const Cell& blank, int from, int row, std::string& out) {
  MoveTo(renderer, from, row, out);
  ChangePen(renderer, PenToShow(renderer, blank), out);
  out += renderer.Caps.EraseLine;
  for (int column = from; column <= kScreenColumns; ++column) {
    renderer.Shadow[row - 1][column - 1] = blank;
  }
}

// A stretch of damage this long is first compared as a block: a short one (a typed character,
// a moved highlight) costs less looked at cell by cell.
constexpr int kLongStretch = 16;

// Sends the cells of the row from first to last that differ from what the terminal shows. A
// long stretch the terminal shows to the bit is passed over whole. Cells the same to the bit
// where the terminal shows one cell throughout (a cleared row in a colour the clear did not
// leave) are sent as one run. A cell the same to the bit as the one sent just before it needs
// no look at the attributes: that cell left them as it needs them (a cursor move between
// them leaves them, and so does a bridge, which rewrites only cells of the current attributes).
void SendStretch(Renderer& renderer, const ScreenModel& model, int row, int first, int last,
                 std::string& out) {
  if (first > last) return;
  if (last - first + 1 >= kLongStretch && ShownToTheBit(renderer, model, row, first, last)) return;
  const Cell* cells = model.Cells[row - 1];
  const Cell* shadow = renderer.Shadow[row - 1];
  // Only the terminal's own last cell scrolls it; on a larger terminal the model's corner is
  // a cell like any other.
  int scrolling = row == renderer.Height && renderer.Caps.ScrollsAtLastCell ? renderer.Width : 0;
  int stop = scrolling >= first && scrolling <= last ? scrolling - 1 : last;  // the run's end
  // One cell throughout, over one cell throughout: the whole stretch is one run, or shown.
  if (stop >= first && AllSame(cells, first - 1, stop - 1) &&
      AllSame(shadow, first - 1, stop - 1)) {
    if (LooksSame(shadow[first - 1], cells[first - 1])) return;
    MoveTo(renderer, first, row, out);
    PutRun(renderer, cells[first - 1], stop - first + 1, out);
    return;
  }
  const Cell* sent = nullptr;
  for (int column = first; column <= last; ++column) {
    const Cell& cell = cells[column - 1];
    if (LooksSame(shadow[column - 1], cell) || column == scrolling) continue;
    if (renderer.CursorColumn != column || renderer.CursorRow != row)  // not within a run
      MoveTo(renderer, column, row, out);
    int count = 1;  // the cells from here on like this one, over what is shown like its own
    while (column + count <= stop && SameBits(cells[column + count - 1], cell) &&
           SameBits(shadow[column + count - 1], shadow[column - 1]))
      ++count;
    if (count > 1) {
      PutRun(renderer, cell, count, out);
      column += count - 1;
    } else if (sent != nullptr && SameBits(*sent, cell)) {
      PutGlyph(renderer, cell, out);
    } else {
      PutCell(renderer, cell, out);
    }
    sent = &cell;
  }
}

// Sends every damaged cell that differs from what the terminal shows, row by row. Cleared is
// the blank the terminal has just been cleared to, if it has: a row that ends in it then has
// nothing to erase.
void SendChangedCells(Renderer& renderer, const ScreenModel& model, const ScreenDamage& damage,
                      const Cell* cleared, std::string& out) {
  for (std::uint32_t rows = damage.Rows; rows != 0; rows &= rows - 1) {
    int row = std::countr_zero(rows) + 1;
    bool endsCleared =
        cleared != nullptr && LooksSame(CellAt(model, kScreenColumns, row), *cleared);
    int eraseFrom = endsCleared ? 0 : EraseFrom(renderer, model, damage, row);
    int end = eraseFrom > 0 ? eraseFrom - 1 : damage.Last[row - 1];
    SendStretch(renderer, model, row, damage.First[row - 1], end, out);
    if (eraseFrom > 0) EraseRest(renderer, CellAt(model, kScreenColumns, row), eraseFrom, row, out);
  }
}

// Shows the notice in place of the model, once per size.
void ShowNotice(Renderer& renderer, std::string& out) {
  if (renderer.NoticeShown) return;
  ChangePen(renderer, TerminalPen{}, out);
  out += renderer.Caps.Clear;
  out += TooSmallNotice(renderer.Width, renderer.Height);
  ForgetTerminal(renderer);
  renderer.ClearPending = true;
  renderer.NoticeShown = true;
}

}  // namespace

TerminalCaps LoadTerminalCaps() {
  TerminalCaps caps;
  caps.CursorAddress = TerminfoString("cup");
  caps.ColumnAddress = TerminfoString("hpa");
  caps.CursorRight = TerminfoString("cuf");
  caps.SetForeground = TerminfoString("setaf");
  caps.SetBackground = TerminfoString("setab");
  caps.OriginalPair = TerminfoString("op");
  // The program never switches character sets, so the "\033(B" that many sgr0 strings
  // carry to choose the ASCII set again is needed only where the terminal's state is not
  // known; without it sgr0 joins with colours.
  std::string reset = TerminfoString("sgr0");
  caps.ResetAttributes = WithoutCharsetReset(reset);
  if (caps.ResetAttributes != reset) caps.CharsetReset = kAsciiSet;
  caps.Bold = TerminfoString("bold");
  caps.Blink = TerminfoString("blink");
  caps.Reverse = TerminfoString("rev");
  caps.Clear = TerminfoString("clear");
  caps.EraseLine = TerminfoString("el");
  caps.ShowCursor = TerminfoString("cnorm");
  caps.Bell = TerminfoString("bel");
  caps.RequestCursor = TerminfoString("u7");
  // User-defined capabilities (ncurses' extended names), in xterm's and tmux's descriptions.
  caps.PasteOn = TerminfoString("BE");
  caps.PasteOff = TerminfoString("BD");
  if (caps.PasteOn.empty() || caps.PasteOff.empty()) {
    caps.PasteOn.clear();
    caps.PasteOff.clear();
  }
  int colours = TerminfoNumber("colors");
  caps.Colours = colours > 0 ? colours : 0;
  caps.BackgroundColourErase = TerminfoFlag("bce");
  caps.ScrollsAtLastCell = TerminfoFlag("am") && !TerminfoFlag("xenl");
  return caps;
}

TerminalCaps AnsiTerminalCaps() {
  TerminalCaps caps;
  caps.CursorAddress = "\033[%i%p1%d;%p2%dH";
  caps.ColumnAddress = "\033[%i%p1%dG";
  caps.CursorRight = "\033[%p1%dC";
  caps.SetForeground = "\033[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
  caps.SetBackground = "\033[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m";
  caps.OriginalPair = "\033[39;49m";
  caps.ResetAttributes = "\033[m";
  caps.Bold = "\033[1m";
  caps.Blink = "\033[5m";
  caps.Reverse = "\033[7m";
  caps.Clear = "\033[H\033[2J";
  caps.EraseLine = "\033[K";
  caps.ShowCursor = "\033[?25h";
  caps.Bell = std::string(1, '\a');  // a one-character literal trips a false GCC 12 -O3 warning
  caps.RequestCursor = "\033[6n";
  caps.Colours = 16;
  return caps;
}

void AddBracketedPaste(TerminalCaps& caps, std::string_view terminalName) {
  if (!caps.PasteOn.empty()) return;
  for (std::string_view family : {"xterm", "tmux", "screen"}) {
    if (!terminalName.starts_with(family)) continue;
    std::string_view rest = terminalName.substr(family.size());
    if (!rest.empty() && rest[0] != '-' && rest[0] != '.') continue;
    caps.PasteOn = "\033[?2004h";
    caps.PasteOff = "\033[?2004l";
    return;
  }
}

void DropColours(TerminalCaps& caps) {
  caps.Colours = 0;
  caps.SetForeground.clear();
  caps.SetBackground.clear();
  caps.OriginalPair.clear();
}

void StartRenderer(Renderer& renderer, const TerminalCaps& caps) {
  renderer = Renderer{};
  FillShadow(renderer, kUnknownCell);
  renderer.Caps = caps;
  renderer.Reset = ClassifiedAttribute(caps.ResetAttributes);
  renderer.Original = ClassifiedAttribute(caps.OriginalPair);
  renderer.Bold = ClassifiedAttribute(caps.Bold);
  renderer.Blink = ClassifiedAttribute(caps.Blink);
  renderer.Reverse = ClassifiedAttribute(caps.Reverse);
  MakePenTables(renderer);
  renderer.EcmaMotion = caps.CursorAddress == kEcmaCursorAddress &&
                        (caps.ColumnAddress.empty() || caps.ColumnAddress == kEcmaColumnAddress) &&
                        (caps.CursorRight.empty() || caps.CursorRight == kEcmaCursorRight);
  if (!HasColour(caps)) return;
  for (std::size_t colour = 0; colour < renderer.Foregrounds.size(); ++colour)
    renderer.Foregrounds[colour] =
        ClassifiedAttribute(Formatted(caps.SetForeground, static_cast<int>(colour)));
  for (std::size_t colour = 0; colour < renderer.Backgrounds.size(); ++colour)
    renderer.Backgrounds[colour] =
        ClassifiedAttribute(Formatted(caps.SetBackground, static_cast<int>(colour)));
}

void ResizeRenderer(Renderer& renderer, int width, int height) {
  renderer.Width = width;
  renderer.Height = height;
  renderer.ClearPending = true;
  renderer.NoticeShown = false;
}

void ForgetTerminal(Renderer& renderer) {
  FillShadow(renderer, kUnknownCell);
  ForgetCursor(renderer);
  renderer.PenKnown = false;
  renderer.CursorShown = false;
  renderer.ModesSet = false;
}

void RenderModel(Renderer& renderer, const ScreenModel& model, const ScreenDamage& damage,
                 std::string& out) {
  if (!renderer.ModesSet) out += renderer.Caps.PasteOn;
  renderer.ModesSet = true;
  if (renderer.Width < kScreenColumns || renderer.Height < kScreenRows) {
    ShowNotice(renderer, out);
    return;
  }
  ScreenDamage toSend = damage;
  Cell blank;
  bool cleared = false;
  if (renderer.ClearPending || DamagedCells(toSend) >= kClearWeighedFrom) {
    BlankCounts counts = CountBlanks(model);
    blank = ClearBlank(renderer, counts);
    if (renderer.ClearPending || ClearIsCheaper(renderer, model, toSend, blank, counts)) {
      ClearTerminal(renderer, toSend, blank, out);
      cleared = !renderer.Caps.Clear.empty();
    }
  }
  renderer.ClearPending = false;
  renderer.NoticeShown = false;
  SendChangedCells(renderer, model, toSend, cleared ? &blank : nullptr, out);
  MoveTo(renderer, model.CursorColumn, model.CursorRow, out);
  if (!renderer.CursorShown) out += renderer.Caps.ShowCursor;
  renderer.CursorShown = true;
}

void RenderHandOver(Renderer& renderer, const ScreenModel& model, std::string& out) {
  Cell current{'x', model.Foreground, model.Background, model.Blink};
  ChangePen(renderer, PenFor(renderer, current), out);
  MoveTo(renderer, model.CursorColumn, model.CursorRow, out);
  out += renderer.Caps.ShowCursor;
  out += renderer.Caps.PasteOff;
  renderer.ModesSet = false;
}

std::size_t RenderRestore(const Renderer& renderer, const ScreenModel& model, char* buffer,
                          std::size_t capacity) {
  const TerminalCaps& caps = renderer.Caps;
  std::size_t length = 0;
  auto put = [&](std::string_view bytes) {
    std::size_t count = std::min(bytes.size(), capacity - length);
    std::memcpy(buffer + length, bytes.data(), count);
    length += count;
  };
  put(caps.CharsetReset);
  put(caps.ResetAttributes);
  if (renderer.Width >= kScreenColumns && renderer.Height >= kScreenRows) {
    if (renderer.EcmaMotion) {
      char address[kEcmaSequenceRoom];
      put(std::string_view(address, EcmaAddress(address, model.CursorColumn, model.CursorRow)));
    } else {
      put(Formatted(caps.CursorAddress, model.CursorRow - 1, model.CursorColumn - 1));
    }
  }
  put(caps.ShowCursor);
  put(caps.PasteOff);
  return length;
}

std::string RenderRestore(const Renderer& renderer, const ScreenModel& model) {
  const TerminalCaps& caps = renderer.Caps;
  // A filled-in address is its pattern with two numbers in place of their codes.
  std::string out(caps.CharsetReset.size() + caps.ResetAttributes.size() +
                      caps.CursorAddress.size() + 32 + caps.ShowCursor.size() +
                      caps.PasteOff.size(),
                  '\0');
  out.resize(RenderRestore(renderer, model, out.data(), out.size()));
  return out;
}

std::string TooSmallNotice(int width, int height) {
  return "Qovana needs a terminal of at least " + std::to_string(kScreenColumns) + " x " +
         std::to_string(kScreenRows) + " (this one is " + std::to_string(width) + "x" +
         std::to_string(height) + "): please enlarge the window.";
}
