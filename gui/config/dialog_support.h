#pragma once

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

// Helpers the dialogs share: their design geometry is given in twips (1440 per
// inch), as the main window's is, and converted with the screen's logical dpi.
namespace DialogSupport {

inline constexpr int kTwipsPerInch = 1440;

// Pixels for `twips` at `dotsPerInch`, rounded to the nearest pixel.
int twipsToPixels(int twips, int dotsPerInch);

// Places `widget` inside its parent at left/top, sized width x height, all in
// twips, using the widget's own logical dpi.
void placeTwips(QWidget *widget, int leftTwips, int topTwips, int widthTwips, int heightTwips);

// Gives `window` a client area of width x height twips. `fixed` also keeps the
// user from resizing it.
void setClientSizeTwips(QWidget *window, int widthTwips, int heightTwips, bool fixed);

// The type the dialogs are designed for; their layouts assume it.
inline constexpr double kDesignFontPoints = 8.25;

// `widget`'s font at `points` (fractions allowed, as 8.25), bold or not.
void setFontPoints(QWidget *widget, double points, bool bold);

// A one-line label whose text is wider than the label on this desktop's
// fonts: widens it up to `maxWidthTwips`, then, if that is not enough, lowers
// its type until the text fits.
void fitLabel(QLabel *label, int maxWidthTwips);

// True when a set-number text names a set: plain decimal digits, not all of
// them zero ("735", "0735"). "0", "00", "", " 7", "-5" or "1e3" name none:
// such a text cannot name a folder under the data folder either.
bool namesSet(const QString &setNumberText);

inline constexpr int kHighestSetNumber = 67655;
inline constexpr int kRandomDrawAttempts = 200;

// A set number for a new set: calls `draw` (0..67655) until it gives a number
// that is not 0 and for which `taken` is false. After kRandomDrawAttempts
// draws it looks for a free number in order, starting at a drawn place.
// nullopt when every number from 1 to 67655 is taken.
std::optional<int> drawNewSetNumber(const std::function<int()> &draw, const std::function<bool(int)> &taken);

} // namespace DialogSupport
