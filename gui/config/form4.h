#pragma once

#include "runtime/button_grid.h"
#include "runtime/single_form.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Edit Buttons": edits the captions of the twelve buttons of one remote and
// saves them into a remote-set file (Text10). Save also puts them on the main
// window's buttons and makes that remote the main window's current one
// (Text4). The main window takes no input while this dialog is loaded.
class Form4 : public QWidget, public SingleForm<Form4>
{
    Q_OBJECT

public:
    Form4();

    QLabel *Label4 = nullptr;
    QLineEdit *Text10 = nullptr; // remote-set file this dialog reads and writes
    QLabel *Label1 = nullptr;
    QWidget *Picture1 = nullptr; // groups the three options
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    // Caption boxes of button slots 1 to 12.
    QLineEdit *B1 = nullptr;
    QLineEdit *B2 = nullptr;
    QLineEdit *B3 = nullptr;
    QLineEdit *B4 = nullptr;
    QLineEdit *B5 = nullptr;
    QLineEdit *B6 = nullptr;
    QLineEdit *B7 = nullptr;
    QLineEdit *B8 = nullptr;
    QLineEdit *B9 = nullptr;
    QLineEdit *B10 = nullptr;
    QLineEdit *B11 = nullptr;
    QLineEdit *B12 = nullptr;
    QPushButton *Command1 = nullptr; // Save
    QPushButton *Command2 = nullptr; // Done
    QPushButton *Command3 = nullptr; // Load

    // Caption box of button slot 1..12; nullptr outside that range.
    QLineEdit *captionBox(int slot) const;
    // The twelve in slot order.
    std::array<QLineEdit *, ButtonGrid::kSlots> captionBoxes() const;
    // Option of remote slot 1..3; nullptr outside that range.
    QRadioButton *option(int slot) const;

    void Form_Load();
    void Form_Unload();

public slots:
    // Run on a user's click and when code selects the option (once either way).
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

private:
    void createControls();
    // Puts the captions of remote slot r from the file at `path` into the
    // boxes; nothing when the file is missing or cannot be read.
    void showCaptionsOf(const QString &path, int remoteSlot);
};
