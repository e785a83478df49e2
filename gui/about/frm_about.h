#pragma once

#include "runtime/single_form.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// "About Brelo Control Software": title, version, description, legal notice,
// and a button that starts the desktop's system information program. The
// main window takes no input while it is loaded.
class frmAbout : public QDialog, public SingleForm<frmAbout>
{
    Q_OBJECT

public:
    frmAbout();

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QFrame *Line1 = nullptr;
    QLabel *lblDisclaimer = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

    void Form_Load();
    void Form_Unload();

    // Finds the system information program (KeyValueSource) and starts it
    // without waiting, or says "System Information Is Unavailable At This Time".
    void StartSysInfo();
    // One value from the key-value source. KeyVal receives the text, or ""
    // when the value is missing or empty; true when a non-empty value was read.
    bool GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

    // OK, Esc and the close box all unload.
    void accept() override;
    void reject() override;

public slots:
    void cmdOK_Click();
    void cmdSysInfo_Click();
};
