/*
 * Builds the row of remote options from fixed design positions, then hands the finished row to
 * DialogKeys for its tab order.
 */
#include "runtime/remote_options.h"

#include "runtime/dialog_keys.h"
#include "runtime/form_layout.h"
#include "store/remote_set.h"

#include <QRadioButton>

namespace RemoteOptions {

static_assert(kOptions == RemoteSet::kRemotes, "one option per remote of a set");

namespace {

// Left edges are 600 twips apart and each option is 495 wide, which leaves a gap of 105.
constexpr int kOptionLeftTwips[kOptions] = {120, 720, 1320};
constexpr int kOptionWidthTwips = 495;

} // namespace

std::array<QRadioButton *, kOptions> create(QWidget *picture, int topTwips)
{
    std::array<QRadioButton *, kOptions> options{};
    for (int i = 0; i < kOptions; ++i) {
        // Radio buttons with the same parent exclude one another by default, so sharing `picture`
        // is what makes this a single choice.
        auto *option = new QRadioButton(QString::number(i + 1), picture);
        option->setObjectName(QStringLiteral("Option%1").arg(i + 1));
        FormLayout::placeTwips(option, kOptionLeftTwips[i], topTwips, kOptionWidthTwips, kHeightTwips);
        options[static_cast<std::size_t>(i)] = option;
    }
    DialogKeys::makeOneTabStop({options.begin(), options.end()});
    return options;
}

} // namespace RemoteOptions
