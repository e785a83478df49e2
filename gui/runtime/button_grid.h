#pragma once

#include <array>

class CaptionButton;
class QLineEdit;
class QWidget;

// The twelve button slots of a remote as every window lays them out: three
// columns and four rows in reading order (slots 1 to 3 in the first row).
// The main window, the Record Signal dialog and the Edit Buttons dialog each
// place the grid at their own design positions, given in twips.
namespace ButtonGrid {

inline constexpr int kColumns = 3;
inline constexpr int kRows = 4;
inline constexpr int kSlots = kColumns * kRows;

struct Geometry
{
    std::array<int, kColumns> columnLeftTwips;
    std::array<int, kRows> rowTopTwips;
    int widthTwips = 0;
    int heightTwips = 0;
};

// Places the control of slot 1..12 in its cell.
void place(QWidget *widget, int slot, const Geometry &geometry);

// Twelve push buttons of `parent` with the design captions "Button 1" to
// "Button 12", named B1, b2 ... b12 and placed by `geometry`. Created in slot
// order, which is also the tab order; owned by `parent`.
std::array<CaptionButton *, kSlots> createButtons(QWidget *parent, const Geometry &geometry);

// Twelve caption boxes of `parent` holding "Button 1" to "Button 12", named
// B1 ... B12, otherwise as createButtons.
std::array<QLineEdit *, kSlots> createCaptionBoxes(QWidget *parent, const Geometry &geometry);

} // namespace ButtonGrid
