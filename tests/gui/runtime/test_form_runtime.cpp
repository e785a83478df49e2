/*
 * Exercises the form runtime against small probe windows: loading on first reference, unloading,
 * deferred destruction, real message boxes, cut button captions and the grid of buttons. QtTest
 * runs the private slots, feeding rows from a _data slot to the test of the same name, with init
 * and cleanup around each run. The forms are one-per-class instances reached through static calls,
 * so they and the static counters are shared state that must be cleared between runs. Tests that
 * open a modal box start a polling timer first, because the call that shows the box does not
 * return until it is answered.
 */
#include "brelo/version.h"
#include "runtime/app_info.h"
#include "runtime/button_grid.h"
#include "runtime/caption_button.h"
#include "runtime/form_registry.h"
#include "runtime/qt_user_dialogs.h"
#include "runtime/single_form.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

// A form with one text box and counters, standing in for the real windows.
class ProbeForm : public QWidget, public SingleForm<ProbeForm>
{
public:
    // The text box starts as "design" so that a test can tell a newly built form from one that
    // kept its contents. The button unloads the form from inside its own click handler, which is
    // the case the "own button handler" row needs.
    ProbeForm()
    {
        box = new QLineEdit(QStringLiteral("design"), this);
        closeButton = new QPushButton(QStringLiteral("Done"), this);
        connect(closeButton, &QPushButton::clicked, this, [] { unload(); });
    }
    // Appends to the text instead of replacing it, so one load gives "design loaded" and a second
    // load of the same widgets would show as a repeated suffix.
    void Form_Load()
    {
        ++loads;
        // Referring back to the form while it loads must not load it again.
        instance()->box->setText(instance()->box->text() + QStringLiteral(" loaded"));
    }
    void Form_Unload() { ++unloads; }

    QLineEdit *box;
    QPushButton *closeButton;
    // Static, so the counts outlive the form they describe and can still be read after it has been
    // destroyed.
    static inline int loads = 0;
    static inline int unloads = 0;
};

// A second form type, for tests that need two windows at once. Its line edit is owned by the form
// through the parent pointer and is found again with findChild, so no member is kept for it.
class OtherForm : public QWidget, public SingleForm<OtherForm>
{
public:
    OtherForm() { new QLineEdit(this); }
};

class FormRuntimeTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, and before each row of a data-driven one, so
    // every row starts from zero counts.
    void init();
    void cleanup();

    void loadsOnFirstReferenceWithoutShowing();
    void hideKeepsTheFormAndItsValues();
    void unloadStartsAfresh_data();
    void unloadStartsAfresh();
    void unloadDuringAWaitKeepsWidgetsUntilTheWaitEnds();
    void unloadAllUnloadsEveryFormButTheKeptOne();
    void disablingOneFormLeavesTheOthersEnabled();

    void nameFiltersFromBarSeparatedText_data();
    void nameFiltersFromBarSeparatedText();
    void realMessageBoxShowsAndAnswers_data();
    void realMessageBoxShowsAndAnswers();
    void realMessageBoxStandsOverTheAskingWindow_data();
    void realMessageBoxStandsOverTheAskingWindow();
    void applicationAddsNothingToWindowTitles();
    void captionButtonCutsLongCaptionsAtTheEnd_data();
    void captionButtonCutsLongCaptionsAtTheEnd();
    void buttonGridPlacesSlotsInReadingOrder();
};

void FormRuntimeTest::init()
{
    ProbeForm::loads = 0;
    ProbeForm::unloads = 0;
}

// Unloading alone may leave a form's widgets alive for a while, so the unloaded forms are then
// destroyed explicitly. The order matters: forms must be unloaded before there is anything for the
// second call to destroy.
void FormRuntimeTest::cleanup()
{
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
}

void FormRuntimeTest::loadsOnFirstReferenceWithoutShowing()
{
    QVERIFY(!ProbeForm::isLoaded());
    ProbeForm *form = ProbeForm::instance();
    QCOMPARE(ProbeForm::instance(), form);
    // Two references from here and two more inside Form_Load still add up to a single load.
    QCOMPARE(ProbeForm::loads, 1);
    QCOMPARE(form->box->text(), QStringLiteral("design loaded"));
    QVERIFY(!form->isVisible());
    // A dialog is a window of its own, never a child of another window.
    QVERIFY(form->isWindow());
}

void FormRuntimeTest::hideKeepsTheFormAndItsValues()
{
    ProbeForm *form = ProbeForm::showForm();
    QVERIFY(form->isVisible());
    form->box->setText(QStringLiteral("typed"));
    form->hide();
    QVERIFY(ProbeForm::isLoaded());
    QCOMPARE(ProbeForm::instance()->box->text(), QStringLiteral("typed"));
    QCOMPARE(ProbeForm::unloads, 0);
}

void FormRuntimeTest::unloadStartsAfresh_data()
{
    // The strings are matched in the test body; any value other than "unload" or "close" takes the
    // button path.
    QTest::addColumn<QString>("how");
    QTest::newRow("unload()") << "unload";
    QTest::newRow("title bar close") << "close";
    QTest::newRow("own button handler") << "button";
}

void FormRuntimeTest::unloadStartsAfresh()
{
    QFETCH(QString, how);
    // QPointer turns null when the widget is deleted, which lets the test observe the destruction
    // without touching a dangling pointer.
    QPointer<ProbeForm> form = ProbeForm::showForm();
    form->box->setText(QStringLiteral("typed"));

    if (how == QLatin1String("unload"))
        ProbeForm::unload();
    else if (how == QLatin1String("close"))
        QVERIFY(form->close());
    else
        QTest::mouseClick(form->closeButton, Qt::LeftButton);

    QCOMPARE(ProbeForm::unloads, 1);
    QVERIFY(!ProbeForm::isLoaded());
    // Retries while processing events, since the widget may be deleted only after control returns
    // to the event loop. isLoaded() is already false before that happens.
    QTRY_VERIFY(form.isNull());
    ProbeForm *fresh = ProbeForm::instance();
    QCOMPARE(fresh->box->text(), QStringLiteral("design loaded"));
    // One load came from showForm() and one from the fresh instance, so the old form was not
    // reused.
    QCOMPARE(ProbeForm::loads, 2);
}

void FormRuntimeTest::unloadDuringAWaitKeepsWidgetsUntilTheWaitEnds()
{
    QPointer<ProbeForm> form = ProbeForm::showForm();
    {
        // The scope lasts until the closing brace, so the three checks after the loop run while
        // the wait is still in force. Moving them out of the block would test something else.
        FormRegistry::WaitScope wait;
        // As a handler run nested inside a tool wait would: the form goes,
        // but a handler further up the stack may still use its widgets.
        QTimer::singleShot(0, [] { ProbeForm::unload(); });
        QEventLoop loop;
        // The zero timer fires well ahead of this one, so the unload has run by the time the loop
        // quits.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(!ProbeForm::isLoaded());
        QVERIFY(!form.isNull());
        QVERIFY(!form->isVisible());
    }
    QTRY_VERIFY(form.isNull());
}

void FormRuntimeTest::unloadAllUnloadsEveryFormButTheKeptOne()
{
    ProbeForm *kept = ProbeForm::instance();
    OtherForm::instance();
    FormRegistry::unloadAll(kept);
    QVERIFY(ProbeForm::isLoaded());
    QVERIFY(!OtherForm::isLoaded());
    // Compares the whole list, so a form left behind or the kept one listed twice would also fail.
    QCOMPARE(FormRegistry::loadedForms(), QList<QWidget *>{kept});
}

void FormRuntimeTest::disablingOneFormLeavesTheOthersEnabled()
{
    ProbeForm *main = ProbeForm::showForm();
    OtherForm *dialog = OtherForm::showForm();
    // Disabling a widget disables its children too, which is why the box is checked below, while a
    // separate top-level window is unaffected.
    main->setEnabled(false);
    QVERIFY(dialog->isEnabled());
    QVERIFY(!main->box->isEnabled());
}

void FormRuntimeTest::nameFiltersFromBarSeparatedText_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // The description already contains the pattern, so it is not appended again. The closing bar
    // must not produce an extra empty entry.
    QTest::newRow("remote sets") << "VodovAdorido (*.blr)|*.blr|" << QStringList{"VodovAdorido (*.blr)"};
    QTest::newRow("pattern not in description")
        << "Remote sets|*.blr|All files|*.*|" << QStringList{"Remote sets (*.blr)", "All files (*.*)"};
    // Semicolons between patterns become the spaces that Qt's name filters expect.
    QTest::newRow("several patterns") << "Signals|*.blc;*.bin|" << QStringList{"Signals (*.blc *.bin)"};
    QTest::newRow("no trailing bar") << "Remote sets|*.blr" << QStringList{"Remote sets (*.blr)"};
    // With an empty pattern the filter falls back to "*", which matches every file.
    QTest::newRow("description only") << "Anything|" << QStringList{"Anything (*)"};
}

void FormRuntimeTest::nameFiltersFromBarSeparatedText()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(QtUserDialogs::nameFilters(filter), expected);
}

void FormRuntimeTest::realMessageBoxShowsAndAnswers_data()
{
    QTest::addColumn<UserDialogs::Buttons>("buttons");
    QTest::addColumn<UserDialogs::Icon>("icon");
    QTest::addColumn<int>("key");
    QTest::addColumn<UserDialogs::Answer>("expected");
    using B = UserDialogs::Buttons;
    using I = UserDialogs::Icon;
    using A = UserDialogs::Answer;
    QTest::newRow("ok, no icon, Enter") << B::Ok << I::None << int(Qt::Key_Return) << A::Ok;
    QTest::newRow("ok, critical, Esc") << B::Ok << I::Critical << int(Qt::Key_Escape) << A::Ok;
    QTest::newRow("yes/no, Enter takes Yes") << B::YesNo << I::None << int(Qt::Key_Return) << A::Yes;
    QTest::newRow("yes/no, Esc is No") << B::YesNo << I::None << int(Qt::Key_Escape) << A::No;
}

void FormRuntimeTest::realMessageBoxShowsAndAnswers()
{
    QFETCH(UserDialogs::Buttons, buttons);
    QFETCH(UserDialogs::Icon, icon);
    QFETCH(int, key);
    QFETCH(UserDialogs::Answer, expected);

    QString seenTitle;
    QString seenText;
    // Starts as an icon that no row expects, so the comparison fails if the poll never saw a box.
    QMessageBox::Icon seenIcon = QMessageBox::Information;
    QMessageBox::StandardButtons seenButtons;
    QTimer poll;
    poll.setInterval(10);
    // Runs inside the box's own event loop, while message() is still blocked. It copies what it
    // needs before sending the key, because the box may be gone once it has been answered.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box may not be up yet on an early tick; the timer keeps running and looks again.
        if (!box)
            return;
        poll.stop();
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        QTest::keyClick(box, Qt::Key(key));
    });
    poll.start();

    QtUserDialogs real;
    const UserDialogs::Answer answer
        = real.message(nullptr, QStringLiteral("Question?"), buttons, icon, AppInfo::title());

    QCOMPARE(answer, expected);
    QCOMPARE(seenTitle, QStringLiteral("Brelo Control Software"));
    QCOMPARE(seenText, QStringLiteral("Question?"));
    QCOMPARE(seenIcon, icon == UserDialogs::Icon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon);
    QCOMPARE(seenButtons, buttons == UserDialogs::Buttons::Ok ? QMessageBox::StandardButtons(QMessageBox::Ok)
                                                              : QMessageBox::Yes | QMessageBox::No);
}

void FormRuntimeTest::realMessageBoxStandsOverTheAskingWindow_data()
{
    QTest::addColumn<bool>("askingEnabled");
    QTest::newRow("enabled dialog") << true;
    // Never parented to a disabled window: the box would be disabled with it.
    QTest::newRow("disabled window") << false;
}

void FormRuntimeTest::realMessageBoxStandsOverTheAskingWindow()
{
    QFETCH(bool, askingEnabled);
    // A main window in one corner, the dialog that asks far from it.
    ProbeForm *main = ProbeForm::showForm();
    // The windows' centres lie about 550 pixels apart across and 450 down, so a box centred on the
    // wrong one misses the 40 pixel tolerance by far.
    main->setGeometry(0, 0, 300, 200);
    OtherForm *dialog = OtherForm::showForm();
    dialog->setGeometry(500, 400, 400, 300);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->setEnabled(askingEnabled);

    QWidget *seenParent = nullptr;
    // Starts false so that a poll that never ran is noticed; the null parent above would match the
    // disabled case by itself.
    bool seenEnabled = false;
    QPoint seenCentre;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Visibility is required as well, since the position is read below and is settled only
        // once the box is shown.
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seenParent = box->parentWidget();
        seenEnabled = box->isEnabled();
        seenCentre = box->frameGeometry().center();
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start();

    QtUserDialogs real;
    // Asked by a control inside the dialog: the box belongs to its window.
    real.message(dialog->findChild<QLineEdit *>(), QStringLiteral("Saved."), UserDialogs::Buttons::Ok,
                 UserDialogs::Icon::None, AppInfo::title());

    QVERIFY(seenEnabled);
    if (askingEnabled) {
        QCOMPARE(seenParent, dialog);
        const QPoint offset = seenCentre - dialog->frameGeometry().center();
        // The tolerance covers the window frame and rounding; the offset is printed on failure.
        QVERIFY2(offset.manhattanLength() <= 40, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    } else {
        QCOMPARE(seenParent, nullptr);
    }
}

void FormRuntimeTest::applicationAddsNothingToWindowTitles()
{
    AppInfo::applyToApplication();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("brelo"));
    QCOMPARE(QCoreApplication::applicationVersion(), QLatin1String(brelo::kVersionText));
    // Qt appends a display name that was set to every window's title ("Record
    // Signal -- Brelo Control"); unset, it falls back to the plain name and
    // the titles stay exactly the windows' captions.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

void FormRuntimeTest::captionButtonCutsLongCaptionsAtTheEnd_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("ownTip");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("tip"); // what hovering shows; "" for nothing
    const QString longCaption = QStringLiteral("Lautst\u00e4rke hinten links");
    QTest::newRow("fits") << "Power"
                          << "" << false << "";
    QTest::newRow("too long") << longCaption << "" << true << longCaption;
    // A single ampersand marks the access key and a doubled one stands for a literal ampersand, so
    // the tip shows "Lautstärke & Bass hinten" without the marker.
    QTest::newRow("access key") << QStringLiteral("&Lautst\u00e4rke && Bass hinten") << "" << true
                                << QStringLiteral("Lautst\u00e4rke & Bass hinten");
    // A tooltip set on the button takes precedence over the full caption, even when the caption is
    // cut.
    QTest::newRow("tooltip of its own") << longCaption << "Plays it" << true << "Plays it";
}

void FormRuntimeTest::captionButtonCutsLongCaptionsAtTheEnd()
{
    QFETCH(QString, caption);
    QFETCH(QString, ownTip);
    QFETCH(bool, cut);
    QFETCH(QString, tip);
    QWidget window;
    auto *button = new CaptionButton(caption, &window);
    button->setToolTip(ownTip);
    button->setGeometry(10, 10, 70, 25);
    window.resize(100, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The caption itself is kept whole; only what is painted is cut.
    QCOMPARE(button->text(), caption);
    const QString shown = button->shownText();
    if (cut) {
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        // Without its final ellipsis, the shown text must be a non-empty prefix of the raw
        // caption, ampersand markers included.
        const QString kept = shown.chopped(1);
        QVERIFY2(!kept.isEmpty() && caption.startsWith(kept), qPrintable(shown));
    } else {
        QCOMPARE(shown, caption);
    }
    // Measured with the mnemonic flag so that access key markers do not count towards the width.
    QVERIFY(button->fontMetrics().size(Qt::TextShowMnemonic, shown).width() <= button->width());

    // The tooltip is shared by the whole application, so one left from an earlier row has to be
    // gone before this button is asked for its own.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    const QPoint centre = button->rect().center();
    // Sending the help event directly avoids depending on the mouse position and the hover delay.
    QHelpEvent hover(QEvent::ToolTip, centre, button->mapToGlobal(centre));
    QApplication::sendEvent(button, &hover);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
    QToolTip::hideText();
}

void FormRuntimeTest::buttonGridPlacesSlotsInReadingOrder()
{
    // Uneven steps, so a swapped row and column, or an index off by one,
    // lands somewhere else.
    const ButtonGrid::Geometry grid{{100, 1000, 3000}, {50, 700, 1500, 2600}, 800, 300};
    QWidget window;
    const auto buttons = ButtonGrid::createButtons(&window, grid);
    const auto boxes = ButtonGrid::createCaptionBoxes(&window, grid);
    // Twips are 1/1440 inch; adding 720, half the divisor, rounds to the nearest pixel. At 96 dpi,
    // 800 twips give (76800 + 720) / 1440 = 53.
    const auto px = [](int twips, int dpi) { return (twips * dpi + 720) / 1440; };
    const int dpiX = window.logicalDpiX();
    const int dpiY = window.logicalDpiY();
    const int columns[] = {100, 1000, 3000};
    const int rows[] = {50, 700, 1500, 2600};
    for (int slot = 1; slot <= ButtonGrid::kSlots; ++slot) {
        // Slots count from 1, three to a row. Slot 5 gives column index 4 % 3 = 1 and row index 4
        // / 3 = 1, so its corner is at 1000, 700 twips.
        const QRect cell(px(columns[(slot - 1) % 3], dpiX), px(rows[(slot - 1) / 3], dpiY), px(800, dpiX),
                         px(300, dpiY));
        const QString caption = QStringLiteral("Button %1").arg(slot);
        QCOMPARE(buttons[slot - 1]->geometry(), cell);
        QCOMPARE(boxes[slot - 1]->geometry(), cell);
        QCOMPARE(buttons[slot - 1]->text(), caption);
        QCOMPARE(boxes[slot - 1]->text(), caption);
        // The first button's name has a capital B, unlike the rest, and is therefore the same as
        // the first caption box's name; a lookup by name alone cannot tell those two apart.
        QCOMPARE(buttons[slot - 1]->objectName(), slot == 1 ? QStringLiteral("B1") : QStringLiteral("b%1").arg(slot));
        QCOMPARE(boxes[slot - 1]->objectName(), QStringLiteral("B%1").arg(slot));
        QCOMPARE(buttons[slot - 1]->parentWidget(), &window);
    }
    // Tab order follows the slots.
    for (int slot = 1; slot < ButtonGrid::kSlots; ++slot)
        QCOMPARE(buttons[slot - 1]->nextInFocusChain(), static_cast<QWidget *>(buttons[slot]));
}

QTEST_MAIN(FormRuntimeTest)
#include "test_form_runtime.moc"
