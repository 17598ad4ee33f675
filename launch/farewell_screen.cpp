// The farewell panel. Every row is 79 characters on red, ended by a line end, so column 80
// keeps the black of the cleared screen and the panel never scrolls.
#include "launch/farewell_screen.h"

#include <string_view>

#include "frame/screen_header.h"
#include "platform/console/console.h"

namespace {

constexpr int kPanelWidth = 79;
constexpr int kWhite = 15, kYellow = 14, kLightGrey = 7, kRed = 4;

// One coloured piece of a row.
struct Piece {
  int Colour;
  std::string_view Text;
};

// A row: its pieces from column 1; the rest up to column 79 is filled with spaces in the
// colour of the last piece.
struct PanelRow {
  Piece Pieces[5];
};

// The text rows start in column 7, after six spaces.
constexpr PanelRow kRows[] = {
    {{{kWhite, "      QOVANA "},
      {kYellow, "Written by the Qovana authors"},
      {kYellow, "                                "},
      {kWhite, "v3.0 "}}},
    {},  // row 2: the line, drawn apart
    {{{kWhite, "      Exactly why did you quit from THE best game of the century? Did you wet"}}},
    {{{kWhite, "      your pants did you? No matter, just launch Quake again and be ready to"}}},
    {{{kWhite, "      spend eternity behind that box you call a Ninja-Kicking PC (c) (r) (tm)."}}},
    {{{kWhite, "                             Go on, i dare you!"}}},
    {{{kWhite, ""}}},
    {{{kYellow, "      Bit of info:"}}},
    {{{kWhite, "      As you can see, QOVA has had a bit of a face lift since v.2.0."}}},
    {{{kWhite, "      Still, i would like to add so many things to this program in upcoming"}}},
    {{{kWhite, "      QOVA version, but i need feedback because i'm running out of ideas."}}},
    {{{kWhite, "      Have fun! and score some frags for me as well!"}}},
    {{{kWhite, ""}}},
    {{{kWhite, "      Thanks go to "},
      {kYellow, "id Software"},
      {kWhite, " for making Quake, the best game of the century,"}}},
    {{{kWhite, "      to "},
      {kYellow, "the Qovana testers"},
      {kWhite, " for trying every patch they could find, and to"}}},
    {{{kWhite, "      "},
      {kYellow, "the Qovana web team"},
      {kWhite, " for the QOVA page on the fan site "},
      {kYellow, "Patch Example"}}},
    {{{kWhite, "      that keeps the patches coming."}}},
    {{{kWhite, "      Visit the QOVA page at "}, {kYellow, "https://qova.example.org/"}}},
    {{{kWhite, "      Write to "},
      {kYellow, "qova@example.org"},
      {kWhite, " with your ideas, your bug reports and your"}}},
    {{{kWhite, "      favourite patches, so the next QOVA version can have them all."}}},
    {{{kWhite, ""}}},
    {{{kLightGrey, " Quake is a trademark of id Software, Inc."}}},
    {{{kLightGrey, " Qovana (QOVA) v3.0, copyright the Qovana authors. All rights reserved."}}},
};

void DrawRow(const PanelRow& row) {
  int written = 0;
  int lastColour = kWhite;
  for (const Piece& piece : row.Pieces) {
    if (piece.Text.empty() && piece.Colour == 0) break;
    SetTextColour(piece.Colour);
    WriteText(piece.Text);
    written += static_cast<int>(piece.Text.size());
    lastColour = piece.Colour;
  }
  SetTextColour(lastColour);
  WriteRepeated(' ', kPanelWidth - written);
  WriteLine();
}

}  // namespace

void ShowFarewell() {
  ReadKeyCode();
  ClearScreen();
  SetBackground(kRed);
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
    if (i == 1) {
      SetTextColour(kWhite);
      WriteRepeated(kLineCharacter, kPanelWidth);
      WriteLine();
      continue;
    }
    DrawRow(kRows[i]);
  }
  SetTextColour(kLightGrey);
}
