/*
 * Creates the twelve controls of a remote, as push buttons or as text boxes, and sets each in its
 * cell. Both create functions count slots from 1, store slot n at index n - 1 and leave the
 * position to place, so the two kinds of grid follow one layout rule.
 */
#include "runtime/button_grid.h"

#include "runtime/caption_button.h"
#include "runtime/form_layout.h"
#include "store/remote_set.h"

#include <QLineEdit>

namespace ButtonGrid {

static_assert(kSlots == RemoteSet::kButtons, "one cell per button of a remote");

namespace {

QString designCaption(int slot)
{
    return QStringLiteral("Button %1").arg(slot);
}

} // namespace

void place(QWidget *widget, int slot, const Geometry &geometry)
{
    // Slot 5 is index 4: column 4 % 3 = 1 and row 4 / 3 = 1, the middle cell of the second row.
    // For a slot outside 1 to 12 the at calls throw instead of reading past the arrays.
    const int index = slot - 1;
    FormLayout::placeTwips(widget, geometry.columnLeftTwips.at(index % kColumns),
                           geometry.rowTopTwips.at(index / kColumns), geometry.widthTwips, geometry.heightTwips);
}

std::array<CaptionButton *, kSlots> createButtons(QWidget *parent, const Geometry &geometry)
{
    std::array<CaptionButton *, kSlots> buttons{};
    for (int slot = 1; slot <= kSlots; ++slot) {
        auto *button = new CaptionButton(designCaption(slot), parent);
        // The first is "B1", the others lower case: the names the windows
        // have always had.
        button->setObjectName(slot == 1 ? QStringLiteral("B1") : QStringLiteral("b%1").arg(slot));
        place(button, slot, geometry);
        buttons[slot - 1] = button;
    }
    return buttons;
}

std::array<QLineEdit *, kSlots> createCaptionBoxes(QWidget *parent, const Geometry &geometry)
{
    std::array<QLineEdit *, kSlots> boxes{};
    for (int slot = 1; slot <= kSlots; ++slot) {
        auto *box = new QLineEdit(designCaption(slot), parent);
        box->setObjectName(QStringLiteral("B%1").arg(slot));
        place(box, slot, geometry);
        boxes[slot - 1] = box;
    }
    return boxes;
}

} // namespace ButtonGrid
