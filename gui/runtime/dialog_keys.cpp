/*
 * Wires keyboard behaviour onto widgets that already exist, through Qt connections and focus
 * policies. Nothing is stored at file level: what a connection needs lives in its lambda.
 */
#include "runtime/dialog_keys.h"

#include <QRadioButton>
#include <QShortcut>

#include <algorithm>
#include <utility>

namespace DialogKeys {

void closeOnEscape(QWidget *window, std::function<void()> done)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, std::move(done));
}

void makeOneTabStop(const QList<QRadioButton *> &options)
{
    if (options.isEmpty())
        return;
    // The lambda keeps its own copy of the list because it runs on toggles after this function has
    // returned.
    auto update = [options] {
        const auto selected = std::find_if(options.cbegin(), options.cend(),
                                           [](const QRadioButton *option) { return option->isChecked(); });
        const QRadioButton *stop = selected != options.cend() ? *selected : options.first();
        // ClickFocus takes an option out of the tab order but leaves it clickable. With the second
        // of three checked, only the second gets StrongFocus.
        for (QRadioButton *option : options)
            option->setFocusPolicy(option == stop ? Qt::StrongFocus : Qt::ClickFocus);
    };
    // A change of selection toggles two options, so update may run twice; the last run sees the
    // final state.
    for (QRadioButton *option : options)
        QObject::connect(option, &QRadioButton::toggled, option, update);
    update();
}

void onChosen(QRadioButton *option, QObject *context, std::function<void()> chosen)
{
    QObject::connect(option, &QRadioButton::toggled, context, [chosen = std::move(chosen)](bool on) {
        if (on)
            chosen();
    });
}

} // namespace DialogKeys
