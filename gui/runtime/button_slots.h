#pragma once

#include "runtime/button_grid.h"

#include <array>

class CaptionButton;
class QPushButton;
class QWidget;

// The twelve push buttons of a window that shows a remote's buttons (the main
// window, Record Signal), under the names the windows have always given them.
// A window derives from it and makes them with createButtonSlots; the widgets
// are owned by the window.
class ButtonSlots
{
public:
    QPushButton *B1 = nullptr;
    QPushButton *b2 = nullptr;
    QPushButton *b3 = nullptr;
    QPushButton *b4 = nullptr;
    QPushButton *b5 = nullptr;
    QPushButton *b6 = nullptr;
    QPushButton *b7 = nullptr;
    QPushButton *b8 = nullptr;
    QPushButton *b9 = nullptr;
    QPushButton *b10 = nullptr;
    QPushButton *b11 = nullptr;
    QPushButton *b12 = nullptr;

    // Button of slot 1..12; nullptr outside that range.
    QPushButton *button(int slot) const;
    // The twelve in slot order, which is also their tab order.
    std::array<QPushButton *, ButtonGrid::kSlots> buttons() const;

protected:
    // Makes the twelve with ButtonGrid::createButtons and keeps them above;
    // returns them for the window to connect.
    std::array<CaptionButton *, ButtonGrid::kSlots> createButtonSlots(QWidget *parent,
                                                                      const ButtonGrid::Geometry &geometry);
};
