/*
 * Stands in for the program's dialogs while it exists: each request is recorded, then answered
 * from a queue or, when that is empty, by a default.
 */
#include "scripted_dialogs.h"

#include <QWidget>

ScriptedDialogs::ScriptedDialogs()
{
    UserDialogs::setCurrent(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    UserDialogs::setCurrent(nullptr);
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList texts;
    for (const Message &shown : messages)
        texts.append(shown.text);
    return texts;
}

UserDialogs::Answer ScriptedDialogs::message(QWidget *parent, const QString &text, Buttons buttons, Icon icon,
                                             const QString &title)
{
    // The asking widget's top-level window is kept, so tests can compare it with a form even when
    // a child asked.
    const Message shown{text, title, icon, buttons, parent ? parent->window() : nullptr};
    messages.append(shown);
    if (onMessage)
        onMessage(shown);
    // Read after onMessage has run, so the callback can still enqueue the answer to this very box.
    if (!answers.isEmpty())
        return answers.dequeue();
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<QString> ScriptedDialogs::openFile(QWidget * /*parent*/, const QString &filter,
                                                 const QString &currentName)
{
    fileRequests.append({filter, currentName});
    if (files.isEmpty())
        return std::nullopt;
    return files.dequeue();
}

void ScriptedDialogs::openUrl(const QUrl &url)
{
    openedUrls.append(url);
}
