#pragma once

class QLabel;
class QWidget;

// The windows' design geometry is given in twips (1440 per inch) and turned
// into pixels with the screen's logical dpi, so layouts scale with the screen.
namespace FormLayout {

inline constexpr int kTwipsPerInch = 1440;

// Pixels for `twips` at `dotsPerInch`, rounded to the nearest pixel.
int twipsToPixels(int twips, int dotsPerInch);

// Places `widget` inside its parent at left/top, sized width x height, all in
// twips, using the widget's own logical dpi.
void placeTwips(QWidget *widget, int leftTwips, int topTwips, int widthTwips, int heightTwips);

// Gives `window` a client area of width x height twips. `fixed` also keeps the
// user from resizing it.
void setClientSizeTwips(QWidget *window, int widthTwips, int heightTwips, bool fixed);

// The type the windows are designed for; their layouts assume it.
inline constexpr double kDesignFontPoints = 8.25;

// `widget`'s font at `points` (fractions allowed, as 8.25), bold or not.
void setFontPoints(QWidget *widget, double points, bool bold);

// A one-line label whose text is wider than the label on this desktop's
// fonts: widens it up to `maxWidthTwips`, then, if that is not enough, lowers
// its type until the text fits.
void fitLabel(QLabel *label, int maxWidthTwips);

} // namespace FormLayout
