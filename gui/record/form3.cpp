#include "record/form3.h"

#include "commands/module1.h"
#include "record/form5.h"
#include "runtime/form_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using FormLayout::placeTwips;

Form3::Form3()
{
    // No command of its own; the close control ends the capture.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Waiting for User Input"));
    FormLayout::setFontPoints(this, FormLayout::kDesignFontPoints, false);
    FormLayout::setClientSizeTwips(this, 4680, 2670, true);

    Label1 = new QLabel(QStringLiteral("Waiting for a button to be pressed."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    FormLayout::setFontPoints(Label1, 13.5, false);
    placeTwips(Label1, 120, 360, 4275, 360);
    FormLayout::fitLabel(Label1, 4680 - 120 - 120);

    Label2 = new QLabel(
        QStringLiteral("Point your remote at the Brelo and press the button you want to assing to:"), this);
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
    QPointer<Form3> self(this);
    m_capturing = true;
    Module1::StartCapture(path);
    // The dialog may have been closed during the wait (its close control, or
    // the program ending): then it is unloaded already and must stay so.
    if (!self || loadedInstance() != this)
        return;
    m_capturing = false;
    if (Form5 *record = Form5::loadedInstance())
        record->setEnabled(true);
    unload();
}
