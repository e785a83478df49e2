#pragma once

#include "runtime/button_slots.h"
#include "runtime/single_form.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;

// "Record Signal": twelve buttons (ButtonSlots) and a choice of remote; a button click
// records the signal of that button of the chosen remote into the current
// set's folder (Module1::RecordCommand). Opened from the main window's
// "Record" entry, which refuses while there is no set. The main window takes
// no input while this dialog is loaded; the capture dialog disables this one
// while it records.
class Form5 : public QWidget, public SingleForm<Form5>, public ButtonSlots
{
    Q_OBJECT

public:
    Form5();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QWidget *Picture1 = nullptr; // groups the three options
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QPushButton *Command1 = nullptr; // Done
    QLabel *Label3 = nullptr;        // what the last capture learned, and its verdict

    // Option of remote slot 1..3; nullptr outside that range.
    QRadioButton *option(int slot) const;

    void Form_Load();
    void Form_Unload();

    // Records button slot `bbuton` ("1".."12") of the selected remote; when
    // no remote is selected it says so (kSelectRemoteFirst) and records nothing.
    void rrecord(const QString &bbuton);
    // A capture has stored a signal at `path`: shows what it holds and whether
    // it is clean; a capture with a fault asks once whether to record the same
    // button again at once (Yes) or keep it (No).
    void captureStored(const QString &path);

    static inline const QString kSelectRemoteFirst = QStringLiteral(
        "Select a remote first: choose 1, 2 or 3 beside \"Remote:\", then click the button to record.");

public slots:
    // Run on a user's click and when code selects the option (once either way).
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Command1_Click();

private:
    void createControls();
    // Captions of remote slot r from the main window's remote-set file;
    // nothing when it is missing or cannot be read.
    void showCaptionsOf(int remoteSlot);
};
