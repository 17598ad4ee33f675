// The teletype rules of the PC text screen.
#include "platform/console/screen_model.h"

#include <algorithm>
#include <iterator>

namespace {

// Blink is left off even while the model's current Blink is on, so blanked cells take over only
// the two colours.
Cell BlankCell(const ScreenModel& screen) {
  return Cell{' ', screen.Foreground, screen.Background, false};
}

// Moves every row up by one and blanks the bottom row in the current colours.
void ScrollUp(ScreenModel& screen) {
  // From the top down, each row is read before it is overwritten; from the bottom up, the last row
  // would spread over the whole screen.
  for (int row = 1; row < kScreenRows; ++row)
    std::copy(std::begin(screen.Cells[row]), std::end(screen.Cells[row]), screen.Cells[row - 1]);
  std::fill(std::begin(screen.Cells[kScreenRows - 1]), std::end(screen.Cells[kScreenRows - 1]),
            BlankCell(screen));
  DamageAll(screen.Damage);
}

// The column stays as it is; ModelPutGlyph sets it to 1 itself when it wraps.
void LineFeed(ScreenModel& screen) {
  if (screen.CursorRow == kScreenRows) {
    ScrollUp(screen);
  } else {
    ++screen.CursorRow;
  }
}

}  // namespace

// Column and row must be on the screen, as nothing here checks them. Writes at columns 10, 5 and
// 12 leave First 5 and Last 12, so unwritten cells in between count as damaged too.
void DamageCell(ScreenDamage& damage, int column, int row) {
  auto at = static_cast<std::int8_t>(column);
  std::int8_t& first = damage.First[row - 1];
  std::int8_t& last = damage.Last[row - 1];
  // Without the test for 0, First would stay 0 on an undamaged row, since no column is below it.
  if (first == 0 || at < first) first = at;
  if (at > last) last = at;
  damage.Rows |= std::uint32_t{1} << (row - 1);
}

void DamageAll(ScreenDamage& damage) {
  damage.Rows = (std::uint32_t{1} << kScreenRows) - 1;
  std::fill(std::begin(damage.First), std::end(damage.First), std::int8_t{1});
  std::fill(std::begin(damage.Last), std::end(damage.Last),
            static_cast<std::int8_t>(kScreenColumns));
}

ScreenDamage TakeDamage(ScreenModel& screen) {
  ScreenDamage taken = screen.Damage;
  screen.Damage = ScreenDamage{};
  return taken;
}

void ModelClear(ScreenModel& screen) {
  // One row filled, the others copied from it whole.
  std::fill(std::begin(screen.Cells[0]), std::end(screen.Cells[0]), BlankCell(screen));
  for (int row = 1; row < kScreenRows; ++row)
    std::copy(std::begin(screen.Cells[0]), std::end(screen.Cells[0]), screen.Cells[row]);
  DamageAll(screen.Damage);
  screen.CursorColumn = 1;
  screen.CursorRow = 1;
}

void ModelMoveCursor(ScreenModel& screen, int column, int row) {
  // Column 81 with row 5 changes neither value; CellAt relies on this, as it indexes unchecked.
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  screen.CursorColumn = column;
  screen.CursorRow = row;
}

bool ModelPutByte(ScreenModel& screen, std::uint8_t byte) {
  switch (byte) {
    case 13: screen.CursorColumn = 1; return false;
    case 10: LineFeed(screen); return false;
    case 8:
      if (screen.CursorColumn > 1) --screen.CursorColumn;
      return false;
    case 7: return true;
    default: ModelPutGlyph(screen, byte); return false;
  }
}

void ModelPutGlyph(ScreenModel& screen, std::uint8_t byte) {
  CellAt(screen, screen.CursorColumn, screen.CursorRow) =
      Cell{byte, screen.Foreground, screen.Background, screen.Blink};
  DamageCell(screen.Damage, screen.CursorColumn, screen.CursorRow);
  if (screen.CursorColumn < kScreenColumns) {
    ++screen.CursorColumn;
  } else {
    // The wrap comes at once: a glyph put at column 80, row 25 ends up on row 24, with the cursor
    // at column 1, row 25.
    screen.CursorColumn = 1;
    LineFeed(screen);
  }
}
