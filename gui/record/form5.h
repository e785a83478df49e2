#pragma once

#include "runtime/single_form.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;

// "Record Signal": twelve buttons and a choice of remote; a button click
// records the signal of that button of the chosen remote into the current
// set's folder (Module1::RecordCommand). Opened from the main window's
// "Record" entry, which refuses while there is no set. The main window takes
// no input while this dialog is loaded; the capture dialog disables this one
// while it records.
class Form5 : public QWidget, public SingleForm<Form5>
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
    QPushButton *B1 = nullptr;
    QPushButton *b2 = nullptr;
    QPushButton *b3 = nullptr;
    QPushButton *b4 = nullptr;
    QPushButton *b5 = nullptr;
    QPushButton *b6 = nullptr;
    QPushButton *b7 = nullptr;
    QPushButton *b8 = nullptr;
    QPushButton *b9 = nullptr;
    QPushButton *b10 = nullptr;
    QPushButton *b11 = nullptr;
    QPushButton *b12 = nullptr;
    QPushButton *Command1 = nullptr; // Done
    QLabel *Label3 = nullptr;        // what the last capture learned, and its verdict

    // Button of slot 1..12; nullptr outside that range.
    QPushButton *button(int slot) const;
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
    void B1_Click();
    void b2_Click();
    void b3_Click();
    void b4_Click();
    void b5_Click();
    void b6_Click();
    void b7_Click();
    void b8_Click();
    void b9_Click();
    void b10_Click();
    void b11_Click();
    void b12_Click();
    void Command1_Click();

private:
    void createControls();
    // Captions of remote slot r from the main window's remote-set file;
    // nothing when it is missing or cannot be read.
    void showCaptionsOf(int remoteSlot);
};
