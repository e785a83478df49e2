#pragma once

#include <array>

class QRadioButton;
class QWidget;

// The choice of a remote as the dialogs that work on one remote offer it: three
// options "1" to "3" in a row.
namespace RemoteOptions {

inline constexpr int kOptions = 3;
inline constexpr int kHeightTwips = 255;

// The three options in `picture`, named Option1 to Option3, at the design's
// places `topTwips` down; one stop in the tab order (DialogKeys). None is
// selected. Created in slot order; owned by `picture`.
std::array<QRadioButton *, kOptions> create(QWidget *picture, int topTwips);

} // namespace RemoteOptions
