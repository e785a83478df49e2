#include "config/form2.h"

#include "commands/module1.h"
#include "config/dialog_support.h"
#include "main/form1.h"
#include "runtime/dialog_keys.h"
#include "runtime/dialog_window.h"
#include "runtime/form_layout.h"
#include "runtime/user_dialogs.h"
#include "store/data_paths.h"
#include "store/remote_set.h"
#include "store/remote_set_file.h"
#include "store/state_text.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <system_error>

using FormLayout::placeTwips;

namespace {

constexpr int kClientWidthTwips = 4800;
constexpr int kClientHeightTwips = 2760;
constexpr int kLabelLeftTwips = 120;
constexpr int kLabelWidthTwips = 1755;
constexpr int kBoxLeftTwips = 1920;
constexpr int kBoxWidthTwips = 2760;
constexpr int kRowHeightTwips = 315;
constexpr int kFirstRowTopTwips = 120;
constexpr int kRowStepTwips = 480;
constexpr int kButtonTopTwips = 2160;
constexpr int kButtonLeftTwips[] = {480, 1853, 3225};

// Tells the user why the captions were not saved.
void reportNotSaved(QWidget *dialog, const QString &cause)
{
    showMessage(dialog, QStringLiteral("The remote captions were not saved: %1.").arg(cause));
}

bool createFolder(const QString &path, QString *cause)
{
    std::error_code error;
    std::filesystem::create_directory(std::filesystem::path(path.toStdString()), error);
    if (error)
        *cause = QString::fromStdString(error.message());
    return !error;
}

} // namespace

Form2::Form2()
{
    DialogWindow::setUpFixed(this, QStringLiteral("Remote Configuration"), kClientWidthTwips, kClientHeightTwips);
    createControls();
}

void Form2::createControls()
{
    auto row = [this](int index, const char *labelName, const QString &caption, const char *boxName, QLabel **label,
                      QLineEdit **box) {
        const int top = kFirstRowTopTwips + index * kRowStepTwips;
        *label = new QLabel(caption, this);
        (*label)->setObjectName(QString::fromLatin1(labelName));
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        placeTwips(*label, kLabelLeftTwips, top, kLabelWidthTwips, kRowHeightTwips);
        *box = new QLineEdit(this);
        (*box)->setObjectName(QString::fromLatin1(boxName));
        placeTwips(*box, kBoxLeftTwips, top, kBoxWidthTwips, kRowHeightTwips);
        (*label)->setBuddy(*box);
        FormLayout::fitLabel(*label, kLabelWidthTwips);
    };
    row(0, "Label4", QStringLiteral("Filename:"), "Text4", &Label4, &Text4);
    row(1, "Label1", QStringLiteral("Remote 1 Caption:"), "Text1", &Label1, &Text1);
    row(2, "Label2", QStringLiteral("Remote 2 Caption:"), "Text2", &Label2, &Text2);
    row(3, "Label3", QStringLiteral("Remote 3 Caption:"), "Text3", &Label3, &Text3);

    auto button = [this](int column, const char *name, const QString &caption) {
        return DialogWindow::commandButton(this, name, caption, kButtonLeftTwips[column], kButtonTopTwips);
    };
    Command1 = button(0, "Command1", QStringLiteral("Save"));
    Command3 = button(1, "Command3", QStringLiteral("Done"));
    Command2 = button(2, "Command2", QStringLiteral("Load"));
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command3);
    setTabOrder(Command3, Command2);
    setTabOrder(Command2, Text4);
    Text1->setFocus();
    DialogKeys::closeOnEscape(this, [this] { Command3_Click(); });
}

void Form2::Form_Load()
{
    Form1 *main = Form1::instance();
    main->setEnabled(false);
    const QString path = main->Text1->text();
    Text4->setText(path);
    if (!Module1::FileExists(path))
        return;
    // A file that cannot be read leaves the boxes empty; Save will say why.
    const std::optional<RemoteSetHead> head = ReadRemoteSetHead(path);
    if (!head)
        return;
    Text1->setText(head->remoteCaptions[0]);
    Text2->setText(head->remoteCaptions[1]);
    Text3->setText(head->remoteCaptions[2]);
}

void Form2::Form_Unload()
{
    if (Form1 *main = Form1::loadedInstance())
        main->setEnabled(true);
}

void Form2::Command1_Click()
{
    const QString path = Text4->text();
    const QString captions[] = {Text1->text(), Text2->text(), Text3->text()};
    for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot) {
        if (!fitsInRecord(captions[slot - 1])) {
            showMessage(this, QStringLiteral("The caption of remote %1 is too long: a caption may take at most %2 "
                                             "characters. Shorten it and save again.")
                                  .arg(slot)
                                  .arg(RemoteSetFile::kMaxTextBytes));
            return;
        }
    }

    // Shown from here on as the file holds them.
    const DialogSupport::StoredCaptions stored = DialogSupport::storedCaptions({captions[0], captions[1], captions[2]});
    Form1 *main = Form1::instance();
    for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot)
        main->remoteEntry(slot)->setText(stored.texts.at(slot - 1));
    auto captionsSaved = [this, &stored] {
        QLineEdit *const boxes[] = {Text1, Text2, Text3};
        for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot)
            boxes[slot - 1]->setText(stored.texts.at(slot - 1));
        if (!stored.replaced.isEmpty())
            showMessage(this, DialogSupport::replacedCharactersNote(stored.replaced));
    };

    RemoteSetFile file;
    if (!file.Open(path)) {
        reportNotSaved(this, file.errorString());
        return;
    }
    if (WriteRemoteCaptions(file, {captions[0], captions[1], captions[2]}) != RemoteSetFile::WriteResult::Ok) {
        reportNotSaved(this, file.errorString());
        return;
    }

    if (!namesSet(main->Text2->text())) {
        // A new set never shares a folder with an older one, and never gets 0,
        // the number that means "no set".
        const std::optional<int> number = DialogSupport::drawNewSetNumber(DrawSetNumber, [](int candidate) {
            const std::optional<QString> folder = SetFolderPath(QString::number(candidate));
            return !folder || Module1::FolderExists(*folder);
        });
        if (!number) {
            if (!file.Close()) {
                reportNotSaved(this, file.errorString());
                return;
            }
            captionsSaved();
            showMessage(this, QStringLiteral("The remote captions were saved, but the set has no set number: every "
                                             "number from 1 to %1 already has a folder in %2. Move old set folders "
                                             "out of it and save again.")
                                  .arg(kHighestSetNumber)
                                  .arg(DataFolderPath()));
            return;
        }
        if (WriteSetNumber(file, *number) != RemoteSetFile::WriteResult::Ok) {
            const QString cause = file.errorString();
            if (!file.Close()) {
                reportNotSaved(this, file.errorString());
                return;
            }
            captionsSaved();
            showMessage(
                this, QStringLiteral("The remote captions were saved, but the new set number was not: %1.").arg(cause));
            return;
        }
        main->Text2->setText(QString::number(*number));
        createSetFolder(main->Text2->text());
    }
    if (!file.Close()) {
        reportNotSaved(this, file.errorString());
        return;
    }
    captionsSaved();
}

void Form2::createSetFolder(const QString &setNumberText)
{
    const std::optional<QString> folder = SetFolderPath(setNumberText);
    if (!folder)
        return;
    QString cause;
    const QString dataFolder = DataFolderPath();
    if (!Module1::FolderExists(dataFolder) && !createFolder(dataFolder, &cause)) {
        showMessage(this, QStringLiteral("The data folder %1 cannot be created: %2.\nSignals of set %3 cannot be "
                                         "recorded until it exists; run Brelo in a folder you may write to.")
                              .arg(dataFolder, cause, setNumberText));
        return;
    }
    if (!createFolder(*folder, &cause)) {
        showMessage(this, QStringLiteral("The set folder %1 cannot be created: %2.\nSignals of set %3 cannot be "
                                         "recorded until it exists; check that %4 is a folder you may write to.")
                              .arg(*folder, cause, setNumberText, dataFolder));
    }
}

void Form2::Command2_Click()
{
    const QString path = Text4->text();
    if (!Module1::FileExists(path)) {
        showMessage(this, QStringLiteral("File specified does not exist"));
        return;
    }
    QString error;
    const std::optional<RemoteSetHead> head = ReadRemoteSetHead(path, &error);
    if (!head) {
        showMessage(this, QStringLiteral("The remote captions were not loaded: %1.").arg(error));
        return;
    }

    Form1 *main = Form1::instance();
    main->Text2->setText(head->setNumber);
    QLineEdit *const boxes[] = {Text1, Text2, Text3};
    for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot) {
        boxes[slot - 1]->setText(head->remoteCaptions[slot - 1]);
        main->remoteEntry(slot)->setText(head->remoteCaptions[slot - 1]);
    }
}

void Form2::Command3_Click()
{
    unload();
}

void Form1::eremote_Click()
{
    Form2::showForm();
}
