#include "main/form1.h"

#include "commands/module1.h"
#include "import_remote/import_remote_dialog.h"
#include "main/press_and_hold.h"
#include "main/web_site.h"
#include "runtime/button_grid.h"
#include "runtime/caption_button.h"
#include "runtime/form_layout.h"
#include "runtime/slot_of.h"
#include "runtime/user_dialogs.h"
#include "signal_view/button_signal_menu.h"
#include "store/data_paths.h"
#include "store/remote_set.h"
#include "store/state_text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <filesystem>
#include <system_error>

#ifdef BRELO_HAVE_ICON_RESOURCES
// The icon images live in the static GUI library, which the linker would drop
// unless something refers to them.
static void initIconResources()
{
    Q_INIT_RESOURCE(brelo_icons);
}
#endif

namespace {

constexpr int kClientWidthTwips = 3720;
constexpr int kClientHeightTwips = 2460;
constexpr ButtonGrid::Geometry kButtonGrid{{240, 1440, 2640}, {240, 720, 1200, 1680}, 855, 375};

QIcon applicationIcon()
{
    QIcon icon;
#ifdef BRELO_HAVE_ICON_RESOURCES
    initIconResources();
#endif
    // Every size added is decoded now and sent to the window system as
    // pixels when the window is made, so the window carries only the sizes
    // title bars, trays and task switchers draw. Launchers and menus take the
    // larger ones from the installed icon theme.
    for (const char *name : {":/icons/brelo-16.png", ":/icons/brelo-32.png", ":/icons/brelo-64.png"}) {
        if (QFile::exists(QString::fromLatin1(name)))
            icon.addFile(QString::fromLatin1(name));
    }
    return icon;
}

} // namespace

Form1::Form1()
{
    setWindowTitle(QStringLiteral("Brelo Control"));
    const QIcon icon = applicationIcon();
    if (!icon.isNull())
        setWindowIcon(icon);

    auto *client = new QWidget(this);
    FormLayout::setClientSizeTwips(client, kClientWidthTwips, kClientHeightTwips, true);
    setCentralWidget(client);
    createButtons(client);
    createStateBoxes(client);
    createMenus();
    createTray();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Form1::~Form1() = default;

void Form1::createButtons(QWidget *client)
{
    // The buttons are small (855 x 375 twips); the design's 8-point type lets
    // "Button 12" fit in them.
    QFont buttonFont = client->font();
    buttonFont.setPointSizeF(FormLayout::kDesignFontPoints);
    const auto made = createButtonSlots(client, kButtonGrid);
    for (int i = 0; i < RemoteSet::kButtons; ++i) {
        QPushButton *button = made[i];
        const int slot = i + 1;
        button->setFont(buttonFont);
        // A click plays the signal once; a press held past the hold delay
        // repeats it until release.
        new PressAndHold(
            button, [this, slot] { playfile(QString::number(slot)); }, [this, slot] { return holdfile(slot); },
            [] { Module1::ReleaseHold(); });
        addShowSignalMenu(button, [this, slot] { return recordingOfButton(slot); });
    }
}

void Form1::createStateBoxes(QWidget *client)
{
    auto hiddenBox = [client](const char *name, const QString &text) {
        auto *box = new QLineEdit(text, client);
        box->setObjectName(QString::fromLatin1(name));
        box->hide();
        return box;
    };
    Text1 = hiddenBox("Text1", QString());
    Text2 = hiddenBox("Text2", kNoSetNumberText);
    Text3 = hiddenBox("Text3", QStringLiteral("c:/Brelo/"));
    Text4 = hiddenBox("Text4", kNoRemoteSlotText);

    Command4 = new QPushButton(QStringLiteral("Record File"), client);
    Command4->setObjectName(QStringLiteral("Command4"));
    Command4->hide();
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
}

template<typename Handler>
void Form1::connectEntry(QAction *action, Handler handler)
{
    // Menu shortcuts and the tray menu reach actions without going through the
    // (disabled) widgets; the handler itself must not run then.
    connect(action, &QAction::triggered, this, [this, handler] {
        if (isEnabled())
            (this->*handler)();
    });
}

void Form1::createMenus()
{
    auto entry = [this](QMenu *menu, const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file"));
    open = entry(file, "open", QStringLiteral("Open"));
    b = entry(file, "b", QString());
    b->setEnabled(false);
    exit = entry(file, "exit", QStringLiteral("Exit"));

    remote = menuBar()->addMenu(QStringLiteral("&Remotes"));
    remote->setObjectName(QStringLiteral("remote"));
    rem1 = entry(remote, "rem1", QStringLiteral("remote1"));
    rem2 = entry(remote, "rem2", QStringLiteral("remote2"));
    rem3 = entry(remote, "rem3", QStringLiteral("remote3"));
    bnh = entry(remote, "bnh", QString());
    record = entry(remote, "record", QStringLiteral("Record"));
    bbbbbbbbb = entry(remote, "bbbbbbbbb", QString());
    eremote = entry(remote, "eremote", QStringLiteral("Edit Remotes"));
    ebutton = entry(remote, "ebutton", QStringLiteral("Edit Buttons"));
    importSeparator = remote->addSeparator();
    importSeparator->setObjectName(QStringLiteral("importSeparator"));
    importRemote = entry(remote, "importRemote", QStringLiteral("Import Remote..."));

    min = menuBar()->addAction(QStringLiteral("&Minimize"));
    min->setObjectName(QStringLiteral("min"));

    help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("help"));
    web = entry(help, "web", QStringLiteral("WebSite"));
    dashes = entry(help, "dashes", QStringLiteral("------------------"));
    about = entry(help, "about", QStringLiteral("About"));

    connectEntry(open, &Form1::open_Click);
    connectEntry(exit, &Form1::exit_Click);
    connectEntry(rem1, &Form1::rem1_Click);
    connectEntry(rem2, &Form1::rem2_Click);
    connectEntry(rem3, &Form1::rem3_Click);
    connectEntry(record, &Form1::record_Click);
    connectEntry(eremote, &Form1::eremote_Click);
    connectEntry(ebutton, &Form1::ebutton_Click);
    connectEntry(importRemote, &Form1::importRemote_Click);
    connectEntry(min, &Form1::min_Click);
    connectEntry(web, &Form1::web_Click);
    connectEntry(about, &Form1::about_Click);
}

void Form1::createTray()
{
    cSysTray1 = new QSystemTrayIcon(this);
    // The window's own icon, set when its images were found: QIcon decodes
    // every image as it is added, so reading them again would cost start-up
    // a second decoding.
    const QIcon icon
        = testAttribute(Qt::WA_SetWindowIcon) ? windowIcon() : style()->standardIcon(QStyle::SP_ComputerIcon);
    cSysTray1->setIcon(icon);
    cSysTray1->setToolTip(QStringLiteral("Brelo Control"));

    // Some trays deliver no click at all, only the context menu: it offers the
    // same way back, and Exit, which a disabled window refuses.
    m_trayMenu = new QMenu(this);
    QAction *show = m_trayMenu->addAction(QStringLiteral("Show Brelo Control"));
    connect(show, &QAction::triggered, this, [this] { cSysTray1_MouseDown(0, 0); });
    QAction *quit = m_trayMenu->addAction(QStringLiteral("Exit"));
    connectEntry(quit, &Form1::exit_Click);
    cSysTray1->setContextMenu(m_trayMenu);

    connect(cSysTray1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context)
            cSysTray1_MouseDown(static_cast<int>(reason), 0);
    });
}

QAction *Form1::remoteEntry(int slot) const
{
    return slotOf(std::array{rem1, rem2, rem3}, slot);
}

void Form1::Form_Load()
{
    const QString dataFolder = DataFolderPath();
    if (!Module1::FolderExists(dataFolder)) {
        std::error_code error;
        std::filesystem::create_directory(std::filesystem::path(dataFolder.toStdString()), error);
        if (error) {
            showMessage(this, QStringLiteral("Cannot create the data folder %1: %2.\n"
                                             "Signals cannot be recorded until it exists; start Brelo in a folder "
                                             "you may write to.")
                                  .arg(dataFolder, QString::fromStdString(error.message())));
        }
    }

    Text1->setText(DefaultRemoteSetPath());
    loadRemoteSet();
    cSysTray1->show();
}

void Form1::Form_Unload()
{
    FormRegistry::unloadAll(this);
    cSysTray1->hide();
    QCoreApplication::quit();
}

void Form1::reportUnreadable(const QString &path, QString reason)
{
    // The store's reason already names the file, the cause and the remedy.
    if (reason.isEmpty())
        reason = QStringLiteral("cannot open the remote-set file %1; check that you may read it").arg(path);
    reason[0] = reason[0].toUpper();
    showMessage(this, reason);
}

void Form1::showButtonCaptions(const QString &path, int remoteSlot)
{
    QString error;
    const auto captions = ReadButtonCaptions(path, remoteSlot, &error);
    if (!captions) {
        reportUnreadable(path, error);
        return;
    }
    setSlotTexts(buttons(), *captions);
}

void Form1::loadRemoteSet()
{
    const QString path = Text1->text();
    if (Module1::FileExists(path)) {
        Text4->setText(remoteSlotText(1));
        QString error;
        const std::optional<RemoteSetHead> head = ReadRemoteSetHead(path, &error);
        if (!head) {
            reportUnreadable(path, error);
            return;
        }
        for (int slot = 1; slot <= RemoteSet::kRemotes; ++slot)
            remoteEntry(slot)->setText(head->remoteCaptions[slot - 1]);
        Text2->setText(head->setNumber);
    }
    if (Module1::FileExists(path))
        showButtonCaptions(path, 1);
}

void Form1::selectRemote(int slot)
{
    const QString path = Text1->text();
    if (!Module1::FileExists(path)) {
        showMessage(this, QStringLiteral("You have to load a File"));
        return;
    }
    Text4->setText(remoteSlotText(slot));
    showButtonCaptions(path, slot);
}

void Form1::importRemote_Click()
{
    const QString path = Text1->text();
    const std::optional<int> remote = remoteSlot();
    if (!Module1::FileExists(path) || !remote) {
        showMessage(this, QStringLiteral("You have to load a File"));
        return;
    }
    const int slot = *remote;
    const ImportRemoteDialog::Target target{path, QDir::currentPath(), slot, remoteEntry(slot)->text()};
    auto *dialog = new ImportRemoteDialog(this, target, QString::fromLatin1(brelo::signal::kLircRemoteDatabaseDir));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The imported captions show at once; the signals are in the set folder.
    connect(dialog, &ImportRemoteDialog::imported, this, [this, slot] { selectRemote(slot); });
    dialog->open();
}

void Form1::rem1_Click()
{
    selectRemote(1);
}

void Form1::rem2_Click()
{
    selectRemote(2);
}

void Form1::rem3_Click()
{
    selectRemote(3);
}

void Form1::open_Click()
{
    const std::optional<QString> chosen
        = chooseFileToOpen(this, QStringLiteral("VodovAdorido (*.blr)|*.blr|"), m_commonDialogFileName);
    if (chosen)
        m_commonDialogFileName = *chosen;
    if (m_commonDialogFileName.isEmpty())
        return;
    Text1->setText(m_commonDialogFileName);
    if (!Module1::FileExists(Text1->text()))
        return;
    // The same load as at start-up.
    loadRemoteSet();
}

std::optional<SetNumber> Form1::setNumber() const
{
    return SetNumber::fromText(Text2->text());
}

std::optional<int> Form1::remoteSlot() const
{
    return remoteSlotFromText(Text4->text());
}

ButtonRecording Form1::recordingOfButton(int buttonSlot) const
{
    ButtonRecording recording;
    recording.buttonSlot = buttonSlot;
    if (const QPushButton *shown = button(buttonSlot))
        recording.buttonCaption = shown->text();
    const std::optional<int> current = remoteSlot();
    if (!current)
        return recording;
    recording.remoteCaption = remoteEntry(*current)->text();
    if (recording.remoteCaption.isEmpty())
        recording.remoteCaption = QStringLiteral("remote %1").arg(*current);
    recording.path = SignalFilePath(Text2->text(), *current, buttonSlot);
    return recording;
}

void Form1::playfile(const QString &buttonn)
{
    const std::optional<int> current = remoteSlot();
    if (!current)
        return;
    // A set number that is not plain digits names no file inside the data
    // folder: it plays as a signal that was never recorded.
    const std::optional<QString> path = SignalFilePath(Text2->text(), *current, buttonn.toInt());
    Module1::PlayCommand(path.value_or(QString()), this);
}

bool Form1::holdfile(int buttonSlot)
{
    const std::optional<int> current = remoteSlot();
    if (!current || Module1::ToolRunning())
        return false;
    const std::optional<QString> path = SignalFilePath(Text2->text(), *current, buttonSlot);
    Module1::HoldCommand(path.value_or(QString()), this);
    return true;
}

void Form1::min_Click()
{
    // Hidden, the window comes back only through the tray icon; where the
    // desktop has no tray it is minimized instead, so the task bar keeps it.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void Form1::cSysTray1_MouseDown(int /*button*/, int /*id*/)
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void Form1::exit_Click()
{
    unload();
}

void Form1::web_Click()
{
    openWebAddress(webSiteAddress());
}
