#include "config/form4.h"

#include "commands/module1.h"
#include "config/dialog_support.h"
#include "main/form1.h"
#include "runtime/button_grid.h"
#include "runtime/dialog_keys.h"
#include "runtime/dialog_window.h"
#include "runtime/form_layout.h"
#include "runtime/remote_options.h"
#include "runtime/slot_of.h"
#include "runtime/user_dialogs.h"
#include "store/remote_set.h"
#include "store/remote_set_file.h"
#include "store/state_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <tuple>
#include <vector>

using FormLayout::placeTwips;

namespace {

constexpr int kClientWidthTwips = 5160;
constexpr int kClientHeightTwips = 3720;
constexpr int kLabelLeftTwips = 120;
constexpr int kLabelWidthTwips = 855;
constexpr int kBoxLeftTwips = 1080;
constexpr int kRowHeightTwips = 315;
constexpr int kFileRowTopTwips = 120;
constexpr int kFileBoxWidthTwips = 3960;
constexpr int kRemoteRowTopTwips = 600;
constexpr int kPictureWidthTwips = 2535;
constexpr ButtonGrid::Geometry kCaptionGrid{{240, 1860, 3480}, {1140, 1620, 2100, 2580}, 1440, kRowHeightTwips};
constexpr int kButtonTopTwips = 3120;
constexpr int kButtonLeftTwips[] = {600, 2040, 3480};

} // namespace

Form4::Form4()
{
    DialogWindow::setUpFixed(this, QStringLiteral("Edit Buttons"), kClientWidthTwips, kClientHeightTwips);
    createControls();
}

void Form4::createControls()
{
    Label4 = new QLabel(QStringLiteral("Filename:"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    placeTwips(Label4, kLabelLeftTwips, kFileRowTopTwips, kLabelWidthTwips, kRowHeightTwips);
    Text10 = new QLineEdit(this);
    Text10->setObjectName(QStringLiteral("Text10"));
    placeTwips(Text10, kBoxLeftTwips, kFileRowTopTwips, kFileBoxWidthTwips, kRowHeightTwips);

    Label1 = new QLabel(QStringLiteral("Remote:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    placeTwips(Label1, kLabelLeftTwips, kRemoteRowTopTwips, kLabelWidthTwips, kRowHeightTwips);
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    placeTwips(Picture1, kBoxLeftTwips, kRemoteRowTopTwips, kPictureWidthTwips, kRowHeightTwips);
    std::tie(Option1, Option2, Option3)
        = std::tuple_cat(RemoteOptions::create(Picture1, (kRowHeightTwips - RemoteOptions::kHeightTwips) / 2));
    // Design value; set before the handlers are connected, so loading reads nothing.
    Option1->setChecked(true);
    DialogKeys::onChosen(Option1, this, [this] { Option1_Click(); });
    DialogKeys::onChosen(Option2, this, [this] { Option2_Click(); });
    DialogKeys::onChosen(Option3, this, [this] { Option3_Click(); });

    // Named for the slots they stand in, 1 to 12.
    std::tie(B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12)
        = std::tuple_cat(ButtonGrid::createCaptionBoxes(this, kCaptionGrid));

    auto button = [this](int column, const char *name, const QString &caption) {
        return DialogWindow::commandButton(this, name, caption, kButtonLeftTwips[column], kButtonTopTwips);
    };
    Command1 = button(0, "Command1", QStringLiteral("Save"));
    Command2 = button(1, "Command2", QStringLiteral("Done"));
    Command3 = button(2, "Command3", QStringLiteral("Load"));
    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form4::Command3_Click);

    std::vector<QWidget *> tabOrder{Option1, Option2, Option3};
    for (QLineEdit *box : captionBoxes())
        tabOrder.push_back(box);
    tabOrder.insert(tabOrder.end(), {Command1, Command2, Command3, Text10});
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    Option1->setFocus();
    DialogKeys::closeOnEscape(this, [this] { Command2_Click(); });
}

QLineEdit *Form4::captionBox(int slot) const
{
    return slotOf(captionBoxes(), slot);
}

std::array<QLineEdit *, ButtonGrid::kSlots> Form4::captionBoxes() const
{
    return {B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12};
}

QRadioButton *Form4::option(int slot) const
{
    return slotOf(std::array{Option1, Option2, Option3}, slot);
}

void Form4::showCaptionsOf(const QString &path, int remoteSlot)
{
    if (!Module1::FileExists(path))
        return;
    if (const auto captions = ReadButtonCaptions(path, remoteSlot))
        setSlotTexts(captionBoxes(), *captions);
}

void Form4::Form_Load()
{
    Form1 *main = Form1::instance();
    main->setEnabled(false);
    Text10->setText(main->Text1->text());
    // Always remote 1, whichever option is selected.
    showCaptionsOf(Text10->text(), 1);
}

void Form4::Form_Unload()
{
    if (Form1 *main = Form1::loadedInstance())
        main->setEnabled(true);
}

void Form4::Option1_Click()
{
    showCaptionsOf(Text10->text(), 1);
}

void Form4::Option2_Click()
{
    showCaptionsOf(Text10->text(), 2);
}

void Form4::Option3_Click()
{
    showCaptionsOf(Text10->text(), 3);
}

void Form4::Command1_Click()
{
    const QString path = Text10->text();
    std::array<QString, RemoteSet::kButtons> captions;
    for (int slot = 1; slot <= RemoteSet::kButtons; ++slot) {
        const QString caption = captionBox(slot)->text();
        if (!fitsInRecord(caption)) {
            showMessage(this, QStringLiteral("The caption of button %1 is too long: a caption may take at most %2 "
                                             "characters. Shorten it and save again.")
                                  .arg(slot)
                                  .arg(RemoteSetFile::kMaxTextBytes));
            return;
        }
        captions[slot - 1] = caption;
    }

    // Shown from here on as the file holds them.
    const DialogSupport::StoredCaptions stored
        = DialogSupport::storedCaptions(QStringList(captions.cbegin(), captions.cend()));
    const QRadioButton *const options[] = {Option1, Option2, Option3};
    for (int remoteSlot = 1; remoteSlot <= RemoteSet::kRemotes; ++remoteSlot) {
        if (!options[remoteSlot - 1]->isChecked())
            continue;
        Form1 *main = Form1::instance();
        main->Text4->setText(remoteSlotText(remoteSlot));
        for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
            main->button(slot)->setText(stored.texts.at(slot - 1));

        QString error;
        if (!WriteButtonCaptions(path, remoteSlot, captions, &error)) {
            showMessage(this, QStringLiteral("The button captions were not saved: %1.").arg(error));
            return;
        }
        for (int slot = 1; slot <= RemoteSet::kButtons; ++slot)
            captionBox(slot)->setText(stored.texts.at(slot - 1));
        if (!stored.replaced.isEmpty())
            showMessage(this, DialogSupport::replacedCharactersNote(stored.replaced));
    }
}

void Form4::Command2_Click()
{
    unload();
}

void Form4::Command3_Click()
{
    Form_Load();
}

void Form1::ebutton_Click()
{
    Form4::showForm();
}
