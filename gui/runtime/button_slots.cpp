/*
 * Ties the individually named button members to slot numbers through one table of member pointers,
 * kNamed. createButtonSlots fills the members through it and buttons reads them back in the same
 * order, which button then indexes by slot. Until createButtonSlots has run, the members hold
 * their initial null, so it must come before any use of the buttons.
 */
#include "runtime/button_slots.h"

#include "runtime/caption_button.h"
#include "runtime/slot_of.h"

namespace {

// The members of slot 1 to 12.
constexpr QPushButton *ButtonSlots::*kNamed[ButtonGrid::kSlots]
    = {&ButtonSlots::B1, &ButtonSlots::b2, &ButtonSlots::b3, &ButtonSlots::b4,  &ButtonSlots::b5,  &ButtonSlots::b6,
       &ButtonSlots::b7, &ButtonSlots::b8, &ButtonSlots::b9, &ButtonSlots::b10, &ButtonSlots::b11, &ButtonSlots::b12};

} // namespace

QPushButton *ButtonSlots::button(int slot) const
{
    return slotOf(buttons(), slot);
}

std::array<QPushButton *, ButtonGrid::kSlots> ButtonSlots::buttons() const
{
    std::array<QPushButton *, ButtonGrid::kSlots> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = this->*kNamed[i];
    return all;
}

std::array<CaptionButton *, ButtonGrid::kSlots> ButtonSlots::createButtonSlots(QWidget *parent,
                                                                               const ButtonGrid::Geometry &geometry)
{
    const auto made = ButtonGrid::createButtons(parent, geometry);
    for (std::size_t i = 0; i < made.size(); ++i)
        this->*kNamed[i] = made[i];
    return made;
}
