// Recording: the overwrite question, the capture dialog and the recorder.
#include "commands/module1.h"

#include "main/form1.h"
#include "record/form3.h"
#include "runtime/user_dialogs.h"

#include <QLineEdit>

namespace Module1 {

namespace {

void openCapture(const QString &path)
{
    // Setting the path loads the dialog, which starts its timer.
    Form3::instance()->Text1->setText(path);
    Form3::showForm();
}

} // namespace

void RecordCommand(const QString &path, QWidget *parent)
{
    if (FileExists(path)) {
        const UserDialogs::Answer answer = showMessage(parent, QStringLiteral("Do you want to overwrite the command ?"),
                                                       UserDialogs::Buttons::YesNo);
        if (answer == UserDialogs::Answer::Yes)
            openCapture(path);
    }
    // The recorder starts only later, from the dialog's timer: after Yes the
    // file is still there and the dialog is not opened twice.
    if (!FileExists(path))
        openCapture(path);
}

void CaptureAgain(const QString &path)
{
    openCapture(path);
}

ToolRun StartCapture(const QString &path, QWidget *parent)
{
    return RunAndWait(QStringLiteral("rxbeam"), path, parent);
}

} // namespace Module1

void Form1::Command4_Click()
{
    Module1::RecordCommand(Text3->text(), this);
}
