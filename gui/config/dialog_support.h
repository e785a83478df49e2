#pragma once

#include <QString>

class QFont;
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

// `widget`'s font at `points` (fractions allowed, as 8.25), bold or not.
void setFontPoints(QWidget *widget, double points, bool bold);

// True when a set-number text names a set: plain decimal digits, not all of
// them zero ("735", "0735"). "0", "00", "", " 7", "-5" or "1e3" name none:
// such a text cannot name a folder under the data folder either.
bool namesSet(const QString &setNumberText);

} // namespace DialogSupport
