#include "about/frm_about.h"

#include "about/key_value_source.h"
#include "commands/module1.h"
#include "main/form1.h"
#include "runtime/app_info.h"
#include "runtime/user_dialogs.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

frmAbout::frmAbout()
{
    // A fixed dialog box: no minimise or maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    const QIcon icon = Form1::loadedInstance() ? Form1::loadedInstance()->windowIcon() : QIcon();
    if (!icon.isNull())
        picIcon->setPixmap(icon.pixmap(32, 32));
    picIcon->setFixedSize(32, 32);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSize(12);
    lblTitle->setFont(titleFont);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));

    lblDescription = new QLabel(QStringLiteral("Use this software to control Brelo and it's functions. Here you "
                                               "have access to Record and Playback functions."),
                                this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);

    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);

    // The licence grants the permission the warning speaks of; its terms are
    // in LICENSE and, once installed, in the package's copyright file.
    lblDisclaimer = new QLabel(QStringLiteral("Copyright (c) 2026 The Brelo developers. Released under the MIT "
                                              "License: you may use, copy, modify and distribute it, provided this "
                                              "copyright and permission notice is kept with every copy. It comes "
                                              "without warranty of any kind.\n\n"
                                              "Warning: this program is protected by copyright law. Copying or "
                                              "distributing it, in whole or in part, without the permission of "
                                              "its authors may be an offence and may lead to legal action."),
                               this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    auto *text = new QVBoxLayout;
    text->addWidget(lblTitle);
    text->addWidget(lblVersion);
    text->addWidget(lblDescription);
    auto *top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblDisclaimer, 1);
    bottom->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Line1);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblDescription->setMinimumWidth(260);
    lblDisclaimer->setMinimumWidth(260);
}

void frmAbout::Form_Load()
{
    Form1::instance()->setEnabled(false);
    setWindowTitle(QStringLiteral("About ") + AppInfo::title());
    lblVersion->setText(AppInfo::versionText());
    lblTitle->setText(AppInfo::title());
}

void frmAbout::Form_Unload()
{
    if (Form1 *main = Form1::loadedInstance())
        main->setEnabled(true);
}

void frmAbout::accept()
{
    unload();
}

void frmAbout::reject()
{
    unload();
}

void frmAbout::cmdOK_Click()
{
    unload();
}

void frmAbout::cmdSysInfo_Click()
{
    StartSysInfo();
}

void frmAbout::StartSysInfo()
{
    QString program;
    QString folder;
    if (GetKeyValue(kHKeyLocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), program)) {
        // Taken as it is; a missing file shows up when it fails to start.
    } else if (GetKeyValue(kHKeyLocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), folder)
               && Module1::FileExists(folder + QStringLiteral("/MSINFO32.EXE"))) {
        program = folder + QStringLiteral("/MSINFO32.EXE");
    } else {
        program.clear();
    }
    if (program.isEmpty() || !QProcess::startDetached(program, {})) {
        showMessage(this, QStringLiteral("System Information Is Unavailable At This Time"));
    }
}

bool frmAbout::GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    const std::optional<QString> stored = KeyValueSource::current().value(KeyRoot, KeyName, SubKeyRef);
    if (!stored || stored->isEmpty()) {
        KeyVal.clear();
        return false;
    }
    KeyVal = *stored;
    return true;
}

void Form1::about_Click()
{
    frmAbout::showForm();
}
