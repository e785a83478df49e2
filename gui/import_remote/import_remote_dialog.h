#pragma once

#include "brelo/signal/import_period.h"
#include "brelo/signal/lirc_remote.h"

#include <QDialog>

#include <filesystem>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// "Import Remote": fills the twelve buttons of one remote slot of the open set
// from a LIRC remote definition, so that a remote can be used without having
// been recorded. Lists the remotes of LIRC's database (searchable) and of any
// lircd.conf the user picks with "Other file..." (those that cannot be sent
// behind a switch, with their reason), previews the chosen remote's
// buttons, lets the user pick up to twelve in slot order (power, volume,
// channel, mute and digits first), and writes their signals into the set
// folder and their names as the button captions. It asks before replacing a
// recorded signal, and emits imported() once the files are written. The
// sample period comes from importSamplePeriod, explained in words; its control
// waits behind "Advanced" unless the set's recordings disagree with it.
class ImportRemoteDialog : public QDialog
{
    Q_OBJECT

public:
    struct Target
    {
        QString remoteSetPath; // the open remote-set file
        QString dataRoot;      // the folder that holds data/<set number>/
        int slot = 1;          // remote slot 1..3
        QString slotCaption;   // its caption, for the window's text
    };

    // databaseFolder: where LIRC's remote definitions are searched.
    ImportRemoteDialog(QWidget *parent, const Target &target, const QString &databaseFolder);

    // The remote whose buttons are shown; nullptr when none is chosen.
    const brelo::signal::LircRemote *chosenRemote() const;
    // Names of the buttons that go to slots 1, 2, ... in that order.
    QStringList chosenButtons() const;

    QLineEdit *searchBox() const { return m_search; }
    QListWidget *remoteList() const { return m_remotes; }
    QListWidget *buttonList() const { return m_buttons; }
    QCheckBox *showUnsendableBox() const { return m_showUnsendable; }
    QDoubleSpinBox *periodBox() const { return m_period; }
    QLabel *periodInfo() const { return m_periodInfo; }
    QToolButton *advancedButton() const { return m_advanced; }
    QPushButton *otherFileButton() const { return m_otherFile; }
    QPushButton *importButton() const { return m_import; }

signals:
    void imported();

private:
    struct Entry
    {
        brelo::signal::LircRemote remote;
        QString file;
    };

    void addFile(const std::filesystem::path &file, bool reportErrors);
    void fillRemoteList();
    void showRemote();
    void moveButton(int by);
    void updateChoice();
    void explainPeriod();
    void otherFile();
    void importChosen();

    Target m_target;
    std::vector<Entry> m_entries;
    int m_shown = -1; // index into m_entries

    QLineEdit *m_search = nullptr;
    QListWidget *m_remotes = nullptr;
    QListWidget *m_buttons = nullptr;
    QLabel *m_remoteInfo = nullptr;
    QLabel *m_choiceInfo = nullptr;
    QCheckBox *m_showUnsendable = nullptr;
    brelo::signal::ImportPeriod m_chosenPeriod;
    QDoubleSpinBox *m_period = nullptr;
    double m_periodShown = 0; // the chosen period as the box rounds it
    QLabel *m_periodInfo = nullptr;
    QToolButton *m_advanced = nullptr;
    QWidget *m_periodControls = nullptr; // the period's label and box
    QPushButton *m_otherFile = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_import = nullptr;
};
