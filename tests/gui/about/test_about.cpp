#include "about/frm_about.h"
#include "about/key_value_source.h"
#include "brelo/version.h"
#include "main/form1.h"
#include "scripted_dialogs.h"
#include "work_folder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kToolKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

// Answers from a fixed table instead of the platform.
class FakeKeyValues : public KeyValueSource
{
public:
    FakeKeyValues() { KeyValueSource::setCurrent(this); }
    ~FakeKeyValues() override { KeyValueSource::setCurrent(nullptr); }

    std::optional<QString> value(quint32 root, const QString &keyName, const QString &valueName) const override
    {
        if (root != kHKeyLocalMachine)
            return std::nullopt;
        const auto found = values.find(keyName + QLatin1Char('|') + valueName);
        if (found == values.end())
            return std::nullopt;
        return *found;
    }

    QHash<QString, QString> values;
};

// A program that leaves a mark when it starts.
QString writeMarkingProgram(const QString &path, const QString &mark)
{
    return writeExecutable(path, QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(mark).toUtf8());
}

} // namespace

class AboutTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void loadsWithTitleAndVersionAndDisablesTheMainWindow();
    void legalNoticeCarriesTheLicence();
    void everyWayOfClosingEnablesTheMainWindow_data();
    void everyWayOfClosingEnablesTheMainWindow();
    void startSysInfo_data();
    void startSysInfo();
    void linuxSourceNamesTheFirstProgramOnPath_data();
    void linuxSourceNamesTheFirstProgramOnPath();
};

void AboutTest::cleanup()
{
    FormRegistry::unloadAll();
    FormRegistry::destroyUnloaded();
}

void AboutTest::loadsWithTitleAndVersionAndDisablesTheMainWindow()
{
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *main = Form1::showForm();

    for (int opening = 1; opening <= 2; ++opening) {
        main->about_Click();
        frmAbout *about = frmAbout::loadedInstance();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Brelo Control Software"));
        QCOMPARE(about->lblTitle->text(), QStringLiteral("Brelo Control Software"));
        // The release the packages carry, each number in plain decimal.
        QCOMPARE(about->lblVersion->text(), QStringLiteral("Version ") + QLatin1String(brelo::kVersionText));
        QVERIFY(about->cmdOK->isDefault());
        QCOMPARE(about->cmdSysInfo->text(), QStringLiteral("&System Info..."));
        QVERIFY(!main->isEnabled());
        QVERIFY(about->isEnabled());
        about->cmdOK->click();
        QVERIFY(!frmAbout::isLoaded());
    }
}

// The notice and the licence file must not drift apart: same licence, same
// copyright line.
void AboutTest::legalNoticeCarriesTheLicence()
{
    QFile licence(QStringLiteral(BRELO_LICENSE_FILE));
    QVERIFY2(licence.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(licence.fileName()));
    const QStringList lines = QString::fromUtf8(licence.readAll()).split(QLatin1Char('\n'));
    const QString licenceName = lines.value(0).trimmed();
    QString copyright;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Copyright")))
            copyright = line.trimmed();
    }
    QCOMPARE(licenceName, QStringLiteral("MIT License"));
    QVERIFY(!copyright.isEmpty());

    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1::showForm();
    frmAbout *about = frmAbout::showForm();
    const QString notice = about->lblDisclaimer->text();
    QVERIFY2(notice.contains(copyright + QLatin1Char('.')), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("Released under the ") + licenceName), qPrintable(notice));
    // What was there before the licence stays.
    QVERIFY2(notice.contains(QStringLiteral("Warning: this program is protected by copyright law.")),
             qPrintable(notice));
}

void AboutTest::everyWayOfClosingEnablesTheMainWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void AboutTest::everyWayOfClosingEnablesTheMainWindow()
{
    QFETCH(QString, how);
    WorkFolder work;
    ScriptedDialogs dialogs;
    Form1 *main = Form1::showForm();
    frmAbout *about = frmAbout::showForm();
    QVERIFY(!main->isEnabled());

    if (how == QLatin1String("ok"))
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(about, Qt::Key_Return);
    else if (how == QLatin1String("esc"))
        QTest::keyClick(about, Qt::Key_Escape);
    else
        about->close();

    QVERIFY(!frmAbout::isLoaded());
    QVERIFY(main->isEnabled());
    QVERIFY(Form1::isLoaded());
    QCOMPARE(dialogs.messages.size(), 0);
}

void AboutTest::startSysInfo_data()
{
    // "@" stands for a temporary folder; "tool" is a program there that
    // leaves a mark when started.
    QTest::addColumn<QString>("toolPath");       // value "PATH"; "" for none
    QTest::addColumn<QString>("fallbackFolder"); // value "MSINFO"; "" for none
    QTest::addColumn<bool>("fallbackHasTool");
    QTest::addColumn<bool>("starts");
    QTest::newRow("both values absent") << ""
                                        << "" << false << false;
    QTest::newRow("PATH names a missing file") << "@/missing/msinfo32"
                                               << "" << false << false;
    QTest::newRow("PATH names the tool") << "@/tool"
                                         << "" << false << true;
    QTest::newRow("only the fallback, tool present") << ""
                                                     << "@/fallback" << true << true;
    QTest::newRow("only the fallback, tool absent") << ""
                                                    << "@/fallback" << false << false;
    QTest::newRow("PATH wins over the fallback") << "@/missing/msinfo32"
                                                 << "@/fallback" << true << false;
}

void AboutTest::startSysInfo()
{
    QFETCH(QString, toolPath);
    QFETCH(QString, fallbackFolder);
    QFETCH(bool, fallbackHasTool);
    QFETCH(bool, starts);
    WorkFolder work;
    ScriptedDialogs dialogs;
    FakeKeyValues keys;
    QTemporaryDir root;
    const QString mark = root.filePath(QStringLiteral("started"));
    writeMarkingProgram(root.filePath(QStringLiteral("tool")), mark);
    const auto place = [&root](QString text) { return text.replace(QStringLiteral("@"), root.path()); };
    if (!toolPath.isEmpty())
        keys.values.insert(kToolKey + QStringLiteral("|PATH"), place(toolPath));
    if (!fallbackFolder.isEmpty())
        keys.values.insert(kLocationKey + QStringLiteral("|MSINFO"), place(fallbackFolder));
    if (fallbackHasTool)
        writeMarkingProgram(place(fallbackFolder) + QStringLiteral("/MSINFO32.EXE"), mark);

    frmAbout *about = frmAbout::showForm();
    QTest::mouseClick(about->cmdSysInfo, Qt::LeftButton);

    if (starts) {
        QTRY_VERIFY(QFile::exists(mark));
        QCOMPARE(dialogs.messages.size(), 0);
    } else {
        QCOMPARE(dialogs.messageTexts(), QStringList{"System Information Is Unavailable At This Time"});
        QCOMPARE(dialogs.messages.first().title, QStringLiteral("Brelo Control Software"));
        QCOMPARE(dialogs.messages.first().icon, UserDialogs::Icon::None);
        QVERIFY(!QFile::exists(mark));
    }
    QVERIFY(frmAbout::isLoaded());
}

void AboutTest::linuxSourceNamesTheFirstProgramOnPath_data()
{
    QTest::addColumn<QStringList>("installed"); // programs in an absolute PATH folder
    QTest::addColumn<QString>("inCurrentFolder");
    QTest::addColumn<QString>("expected"); // "" for no value
    QTest::newRow("none") << QStringList{} << ""
                          << "";
    QTest::newRow("one") << QStringList{"kinfocenter"} << ""
                         << "kinfocenter";
    QTest::newRow("the first in the list wins") << QStringList{"kinfocenter", "hardinfo"} << ""
                                                << "hardinfo";
    QTest::newRow("the current folder does not count") << QStringList{} << "hardinfo"
                                                       << "";
}

void AboutTest::linuxSourceNamesTheFirstProgramOnPath()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, inCurrentFolder);
    QFETCH(QString, expected);
    WorkFolder work;
    QTemporaryDir bin;
    for (const QString &program : installed)
        writeMarkingProgram(bin.filePath(program), bin.filePath(QStringLiteral("unused")));
    if (!inCurrentFolder.isEmpty())
        writeMarkingProgram(work.filePath(inCurrentFolder), work.filePath(QStringLiteral("unused")));
    EnvironmentOverride path("PATH", QFile::encodeName(bin.path() + QStringLiteral(":.::")));

    const SystemInfoProgramSource source;
    const std::optional<QString> value = source.value(kHKeyLocalMachine, kToolKey, QStringLiteral("PATH"));
    QCOMPARE(value.value_or(QString()), expected.isEmpty() ? QString() : bin.filePath(expected));
    QCOMPARE(source.value(kHKeyLocalMachine, kLocationKey, QStringLiteral("MSINFO")), std::nullopt);
}

QTEST_MAIN(AboutTest)
#include "test_about.moc"
