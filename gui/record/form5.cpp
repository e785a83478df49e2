/*
 * Lets the user choose a remote and click one of its buttons to record that button's signal.
 * Form1::record_Click preselects the current remote and shows the dialog; a click in the grid goes
 * through rrecord to Module1, and captureStored is called back once a capture has written its
 * file. Form_Load disables the main window and takes over its captions, and Form_Unload enables it
 * again. The set number and the set file's path are read from the main window's text boxes when
 * needed, so no copy here can go stale.
 */
#include "record/form5.h"

#include "commands/module1.h"
#include "main/form1.h"
#include "runtime/button_grid.h"
#include "runtime/caption_button.h"
#include "runtime/dialog_keys.h"
#include "runtime/dialog_window.h"
#include "runtime/form_layout.h"
#include "runtime/remote_options.h"
#include "runtime/slot_of.h"
#include "runtime/user_dialogs.h"
#include "store/data_paths.h"
#include "store/remote_set.h"
#include "store/state_text.h"

#include "brelo/signal/capture_check.h"
#include "brelo/signal/signal_report.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <tuple>
#include <vector>

using FormLayout::placeTwips;

namespace {

constexpr int kClientWidthTwips = 4215;
// Room below Done for what the last capture learned.
constexpr int kClientHeightTwips = 4140 + 960;
// Columns are 1200 twips apart for a width of 855 and rows 480 apart for a height of 375, so cells
// do not touch; the last row ends at 2880 + 375 = 3255, above Done at 3480.
constexpr ButtonGrid::Geometry kButtonGrid{{480, 1680, 2880}, {1440, 1920, 2400, 2880}, 855, 375};

} // namespace

Form5::Form5()
{
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Record Signal"));
    FormLayout::setFontPoints(this, FormLayout::kDesignFontPoints, false);
    FormLayout::setClientSizeTwips(this, kClientWidthTwips, kClientHeightTwips, false);
    createControls();
}

void Form5::createControls()
{
    Label1 = new QLabel(QStringLiteral("Click on the button to assing to an IR signal"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    FormLayout::setFontPoints(Label1, 12, true);
    placeTwips(Label1, 720, 120, 3015, 615);

    Label2 = new QLabel(QStringLiteral("Remote:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    FormLayout::setFontPoints(Label2, 8.25, true);
    placeTwips(Label2, 240, 960, 720, 195);
    // Up to the options' frame.
    FormLayout::fitLabel(Label2, 1320 - 240 - 60);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    placeTwips(Picture1, 1320, 960, 2535, 255);
    // std::tie is assigned from a tuple; tuple_cat with one argument makes one from a tuple-like
    // result such as an array.
    std::tie(Option1, Option2, Option3) = std::tuple_cat(RemoteOptions::create(Picture1, 0));
    DialogKeys::onChosen(Option1, this, [this] { Option1_Click(); });
    DialogKeys::onChosen(Option2, this, [this] { Option2_Click(); });
    DialogKeys::onChosen(Option3, this, [this] { Option3_Click(); });

    const auto made = createButtonSlots(this, kButtonGrid);
    // Each lambda keeps its own copy of the slot, counted from 1: index 0 sends "1", index 11
    // sends "12".
    for (int i = 0; i < RemoteSet::kButtons; ++i)
        connect(made[i], &QPushButton::clicked, this, [this, slot = i + 1] { rrecord(QString::number(slot)); });

    Command1 = DialogWindow::commandButton(this, "Command1", QStringLiteral("Done"), 1560, 3480);

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label3->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // From 3960 the label reaches 5040 of the 5100 twips of client height; its width leaves 120 on
    // either side.
    placeTwips(Label3, 120, 3960, kClientWidthTwips - 240, 1080);
    connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);

    // Chained pair by pair: the options, the twelve buttons in slot order, then Done.
    std::vector<QWidget *> tabOrder{Option1, Option2, Option3};
    for (QPushButton *button : buttons())
        tabOrder.push_back(button);
    tabOrder.push_back(Command1);
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    DialogKeys::closeOnEscape(this, [this] { Command1_Click(); });
}

QRadioButton *Form5::option(int slot) const
{
    return slotOf(std::array{Option1, Option2, Option3}, slot);
}

void Form5::Form_Load()
{
    Form1 *main = Form1::instance();
    main->setEnabled(false);
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
        button(slot)->setText(main->button(slot)->text());
    // A verdict left from an earlier load says nothing about this one.
    Label3->clear();
}

void Form5::captureStored(const QString &path)
{
    namespace sig = brelo::signal;
    std::string error;
    // The verdict rests on the stored file itself, not on what the recorder reported. A file that
    // cannot be read back ends here, with the error in Label3 and no question.
    const auto inspection = sig::inspectSignalFile(QFile::encodeName(path).toStdString(), std::nullopt, &error);
    if (!inspection) {
        Label3->setText(QStringLiteral("The capture cannot be read back: %1").arg(QString::fromStdString(error)));
        return;
    }
    const sig::CaptureVerdict verdict = sig::checkCapture(*inspection);
    // The line brelo-signal and the web page show for a capture too.
    Label3->setText(QString::fromStdString(sig::verdictLine(verdict)));
    if (verdict.isClean())
        return;
    const QString learned = QString::fromStdString(verdict.learned);
    const QString problem = QString::fromStdString(sig::problemName(verdict.problem));
    const QString cause = QString::fromStdString(verdict.cause);
    // The four texts go in by a single arg call, so a percent sign with a digit inside one of them
    // is not taken for a placeholder.
    const UserDialogs::Answer answer = showMessage(
        this,
        QStringLiteral("This capture may not work (%1): %2.\n\nIt holds: %3.\n\nWhat to do: %4.\n\nRecord this "
                       "button again now? No keeps this capture.")
            .arg(problem, cause, learned, QString::fromStdString(verdict.remedy)),
        UserDialogs::Buttons::YesNo);
    // Takes the path of the finished capture, not the options, so the same button of the same
    // remote is recorded whichever remote is chosen now.
    if (answer == UserDialogs::Answer::Yes)
        Module1::CaptureAgain(path);
}

void Form5::Form_Unload()
{
    // The main window may be unloaded already when the program ends; only a loaded one is enabled.
    if (Form1 *main = Form1::loadedInstance())
        main->setEnabled(true);
}

void Form5::showCaptionsOf(int remoteSlot)
{
    const QString path = Form1::instance()->Text1->text();
    if (!Module1::FileExists(path))
        return;
    if (const auto captions = ReadButtonCaptions(path, remoteSlot))
        setSlotTexts(buttons(), *captions);
}

void Form5::Option1_Click()
{
    showCaptionsOf(1);
}

void Form5::Option2_Click()
{
    showCaptionsOf(2);
}

void Form5::Option3_Click()
{
    showCaptionsOf(3);
}

void Form5::rrecord(const QString &bbuton)
{
    // A new set has no current remote, so the dialog may open with none
    // chosen; recording into a remote the user did not pick would be a guess.
    const bool chosen = option(1)->isChecked() || option(2)->isChecked() || option(3)->isChecked();
    if (!chosen) {
        showMessage(this, kSelectRemoteFirst);
        return;
    }
    for (int remoteSlot = 1; remoteSlot <= RemoteSet::kRemotes; ++remoteSlot) {
        if (!option(remoteSlot)->isChecked())
            continue;
        // Built afresh from the current folder and set number on every click.
        // A set number that is not plain digits names no folder: that capture
        // could only fail, so nothing is started.
        const std::optional<QString> path
            = SignalFilePath(Form1::instance()->Text2->text(), remoteSlot, bbuton.toInt());
        if (path)
            Module1::RecordCommand(*path, this);
    }
}

void Form5::Command1_Click()
{
    unload();
}

void Form1::record_Click()
{
    const std::optional<SetNumber> number = setNumber();
    // "00" names no set either, but only the plain "0" that a new program
    // holds gets the hint; a text that is no number at all is no set.
    if (!number || number->text() == kNoSetNumberText)
        showMessage(this, QStringLiteral("Please create a remote before recording a signal"));
    // Both refusals end here: after the hint for "0" or for a text that is no number, and without
    // a word for "00".
    if (!number || !number->namesSet())
        return;

    const std::optional<int> slot = remoteSlot();
    Form5 *dialog = Form5::instance();
    // Without a current remote this step is skipped, and rrecord asks for a choice if none has
    // been made by the first click.
    if (slot)
        dialog->option(*slot)->setChecked(true);
    Form5::showForm();
}
