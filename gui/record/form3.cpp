#include "record/form3.h"

#include "commands/module1.h"
#include "main/form1.h"
#include "record/form5.h"
#include "runtime/dialog_keys.h"
#include "runtime/dialog_window.h"
#include "runtime/form_layout.h"
#include "runtime/user_dialogs.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

using FormLayout::placeTwips;

namespace {

// Enough of a file's identity to see whether the recorder wrote or replaced
// it: a replacement is a new file under the old name.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileStamp of(const QString &path)
    {
        FileStamp stamp;
        struct stat info
        {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return stamp;
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        return stamp;
    }

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
               && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The recorder's last own line ("rxbeam: ..."), without its name.
QString recorderMessage(const QString &errorOutput)
{
    static const QString prefix = QStringLiteral("rxbeam: ");
    const QStringList lines = errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = line->trimmed();
        if (text.startsWith(prefix) && !text.startsWith(prefix + QStringLiteral("warning:")))
            return text.mid(prefix.size());
    }
    return {};
}

// Why a capture that wrote nothing failed, as the end of "No signal was
// recorded: ...".
QString captureFailure(const QString &path, const Module1::ToolRun &run)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return QStringLiteral("the set folder %1 does not exist. The remote set was made in another folder: start "
                              "Brelo in that folder, or create %1, and record again.")
            .arg(folder);
    }
    QString cause = recorderMessage(run.errorOutput);
    if (cause.isEmpty()) {
        cause = run.crashed
                    ? QStringLiteral("the recorder stopped unexpectedly and %1 was not written").arg(path)
                    : QStringLiteral("the recorder ended (status %1) without writing %2").arg(run.exitCode).arg(path);
    }
    if (!cause.endsWith(QLatin1Char('.')))
        cause += QLatin1Char('.');
    return cause;
}

} // namespace

Form3::Form3()
{
    // No command of its own; the close control ends the capture.
    DialogWindow::setUpFixed(this, QStringLiteral("Waiting for User Input"), 4680, 2670);

    Label1 = new QLabel(QStringLiteral("Waiting for a button to be pressed."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    FormLayout::setFontPoints(Label1, 13.5, false);
    placeTwips(Label1, 120, 360, 4275, 360);
    FormLayout::fitLabel(Label1, 4680 - 120 - 120);

    Label2 = new QLabel(QStringLiteral("Point your remote at the Brelo and press the button you want to assing to:"),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    FormLayout::setFontPoints(Label2, 12, false);
    placeTwips(Label2, 600, 1200, 3495, 975);

    // Below the client area: never seen.
    Text1 = new QLineEdit(QStringLiteral("Text1"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    placeTwips(Text1, 600, 2880, 2895, 285);
    Text1->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStartDelayMs);
    connect(Timer1, &QTimer::timeout, this, &Form3::Timer1_Timer);
    // As its close control: ends the capture.
    DialogKeys::closeOnEscape(this, [] { unload(); });
}

void Form3::Form_Load()
{
    // No second capture can start from the Record Signal dialog meanwhile.
    if (Form5 *record = Form5::loadedInstance())
        record->setEnabled(false);
    Timer1->start();
}

void Form3::Form_Unload()
{
    // An unloaded form may live on hidden until an outer wait ends; its timer
    // must not start a capture from there.
    Timer1->stop();
    if (m_capturing)
        Module1::StopRunningTool();
    if (Form5 *record = Form5::loadedInstance())
        record->setEnabled(true);
}

void Form3::Timer1_Timer()
{
    // Stopped first: window events are handled while the recorder runs.
    Timer1->stop();
    const QString path = Text1->text();
    const FileStamp before = FileStamp::of(path);
    QPointer<Form3> self(this);
    m_capturing = true;
    const Module1::ToolRun run = Module1::StartCapture(path, this);
    // The dialog may have been closed during the wait (its close control, or
    // the program ending): then it is unloaded already and must stay so, and
    // the user, who ended it, needs no news.
    if (!self || loadedInstance() != this)
        return;
    m_capturing = false;
    if (Form5 *record = Form5::loadedInstance())
        record->setEnabled(true);
    unload();
    // A recorder that could not start has been reported already.
    if (!run.ran)
        return;
    if (FileStamp::of(path) != before) {
        // Record Signal says what was learned once this handler is done: its
        // question may start the next capture of this dialog.
        if (QPointer<Form5> record = Form5::loadedInstance())
            QTimer::singleShot(0, record, [record, path] {
                if (record && Form5::loadedInstance() == record)
                    record->captureStored(path);
            });
        return;
    }
    QWidget *asking = Form5::loadedInstance();
    if (!asking)
        asking = Form1::loadedInstance();
    showMessage(asking, QStringLiteral("No signal was recorded: %1").arg(captureFailure(path, run)));
}
