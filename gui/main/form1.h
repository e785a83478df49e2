#pragma once

#include "runtime/button_slots.h"
#include "runtime/single_form.h"
#include "signal_view/button_recording.h"
#include "store/state_text.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

// The main window, "Brelo Control": twelve buttons of the current remote, the
// menus, the tray icon, and the state every other window shares, held as text
// in four hidden boxes:
//   Text1  path of the open remote-set file
//   Text2  set number of the open set, "0" for none
//   Text3  record-file path (read only by the hidden Record File button)
//   Text4  current remote slot "1".."3", "0" for none
// The other windows read and write these controls and the captions of
// B1..b12 and rem1..rem3 directly, through Form1::instance(); they read
// Text2 and Text4 through setNumber() and remoteSlot().
//
// Unloading the main window unloads every other window and ends the program.
//
// While the window is disabled (a dialog is open) nothing of it acts: not its
// buttons and menus, not the keyboard, not the tray menu's Exit, not its title
// bar's close control (the dialog comes to the front instead). The tray icon
// still shows it.
class Form1 : public QMainWindow, public SingleForm<Form1>, public ButtonSlots
{
    Q_OBJECT

public:
    Form1();
    ~Form1() override;

    // Hidden state boxes.
    QLineEdit *Text1 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLineEdit *Text3 = nullptr;
    QLineEdit *Text4 = nullptr;

    // The twelve buttons are ButtonSlots'; this is the hidden "Record File" button.
    QPushButton *Command4 = nullptr;

    // Menus and their entries; "min" is an entry of the menu bar itself.
    QMenu *file = nullptr;
    QMenu *remote = nullptr;
    QMenu *help = nullptr;
    QAction *open = nullptr;
    QAction *b = nullptr; // empty, disabled
    QAction *exit = nullptr;
    QAction *rem1 = nullptr;
    QAction *rem2 = nullptr;
    QAction *rem3 = nullptr;
    QAction *bnh = nullptr; // empty
    QAction *record = nullptr;
    QAction *bbbbbbbbb = nullptr; // empty
    QAction *eremote = nullptr;
    QAction *ebutton = nullptr;
    QAction *importSeparator = nullptr;
    QAction *importRemote = nullptr; // "Import Remote...", last of the Remotes menu
    QAction *min = nullptr;
    QAction *web = nullptr;
    QAction *dashes = nullptr;
    QAction *about = nullptr;

    QSystemTrayIcon *cSysTray1 = nullptr;

    // Entry rem1..rem3 of slot 1..3; nullptr outside that range.
    QAction *remoteEntry(int slot) const;

    // Text2 as a set number; nullopt when it is not plain digits.
    std::optional<SetNumber> setNumber() const;
    // Text4 as a remote slot 1..3; nullopt while no remote is current.
    std::optional<int> remoteSlot() const;
    // Button slot 1..12 of the current remote as a signal view shows it:
    // captions, and the signal file named by the current state.
    ButtonRecording recordingOfButton(int buttonSlot) const;

    // The file name the Open dialog keeps between uses ("" at first).
    QString commonDialogFileName() const { return m_commonDialogFileName; }

    void Form_Load();
    void Form_Unload();

public slots:
    void playfile(const QString &buttonn);
    // Holds button slot 1..12 of the current remote down (txbeam --hold) until
    // the button is released. False when no hold started: no remote is
    // current, or another tool runs (a click then gives the beep).
    bool holdfile(int buttonSlot);

    void rem1_Click();
    void rem2_Click();
    void rem3_Click();
    void open_Click();
    void min_Click();
    void exit_Click();
    void web_Click();
    // The tray icon's event: shows the window, whatever the values.
    void cSysTray1_MouseDown(int button, int id);
    // Remotes, Import Remote...: fills the current remote from LIRC's database.
    void importRemote_Click();

    // Handlers that open another window, defined with the window they open.
    void record_Click();   // record/form5.cpp
    void Command4_Click(); // commands/record_command.cpp
    void eremote_Click();  // config/form2.cpp
    void ebutton_Click();  // config/form4.cpp
    void about_Click();    // about/frm_about.cpp

private:
    void createButtons(QWidget *client);
    void createStateBoxes(QWidget *client);
    void createMenus();
    void createTray();
    void selectRemote(int slot);
    // Loads the remote-set file named by Text1 as the current set, remote 1.
    void loadRemoteSet();
    // Puts the captions of remote slot r of the file at path on the buttons;
    // tells the user when the file cannot be opened.
    void showButtonCaptions(const QString &path, int remoteSlot);
    // Tells the user that the remote-set file at path cannot be read, and why
    // (the store's reason; a general one when it gave none).
    void reportUnreadable(const QString &path, QString reason);
    // Runs a handler only while the window takes input.
    template<typename Handler>
    void connectEntry(QAction *action, Handler handler);

    QString m_commonDialogFileName;
    QMenu *m_trayMenu = nullptr;
};
