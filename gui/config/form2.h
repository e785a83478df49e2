#pragma once

#include "runtime/single_form.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// "Remote Configuration": names the three remotes of a remote set and saves
// them into a remote-set file (Text4). The first Save of a set without a set
// number gives it one and creates its set folder, so that its signals can be
// recorded. The main window takes no input while this dialog is loaded.
//
// Reads the main window's Text1 (initial file name) and Text2 (set number);
// writes Text2 and the captions of rem1..rem3. Every failure is a message box
// titled with the application title; nothing is written after a failure.
class Form2 : public QWidget, public SingleForm<Form2>
{
    Q_OBJECT

public:
    Form2();

    QLabel *Label4 = nullptr;
    QLineEdit *Text4 = nullptr; // remote-set file that Save writes and Load reads
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr; // caption of remote 1
    QLabel *Label2 = nullptr;
    QLineEdit *Text2 = nullptr; // caption of remote 2
    QLabel *Label3 = nullptr;
    QLineEdit *Text3 = nullptr;      // caption of remote 3
    QPushButton *Command1 = nullptr; // Save
    QPushButton *Command3 = nullptr; // Done
    QPushButton *Command2 = nullptr; // Load

    void Form_Load();
    void Form_Unload();

public slots:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

private:
    void createControls();
    // Creates the data folder when it is missing, then the set folder of
    // `setNumberText`; tells the user when either cannot be created.
    void createSetFolder(const QString &setNumberText);
};
