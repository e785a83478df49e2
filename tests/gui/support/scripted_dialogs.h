#pragma once

#include "runtime/user_dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Answers the program's questions from queues and records what it asked.
// Installed for its lifetime (the Qt adapter comes back on destruction).
//
//   ScriptedDialogs dialogs;
//   dialogs.answers.enqueue(UserDialogs::Answer::No);
//   dialogs.files.enqueue(std::nullopt);            // cancel the file dialog
//   ... click ...
//   QCOMPARE(dialogs.messages.size(), 1);
//   QCOMPARE(dialogs.messages[0].text, "Command does not exist");
class ScriptedDialogs : public UserDialogs
{
public:
    struct Message
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
        const QWidget *parent; // window of the widget that asked; nullptr when none was named
    };
    struct FileRequest
    {
        QString filter;
        QString currentName;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // Answers for message(); when empty, Ok for an OK box and Yes (the
    // default button) for a Yes/No box.
    QQueue<Answer> answers;
    // Answers for openFile(); when empty, the dialog is cancelled.
    QQueue<std::optional<QString>> files;
    // Runs inside message(), before it returns: the moment the box is up.
    std::function<void(const Message &)> onMessage;

    QList<Message> messages;
    QList<FileRequest> fileRequests;
    QList<QUrl> openedUrls;

    // Texts of all messages so far, for one-line comparisons.
    QStringList messageTexts() const;

    Answer message(QWidget *parent, const QString &text, Buttons buttons, Icon icon, const QString &title) override;
    std::optional<QString> openFile(QWidget *parent, const QString &filter, const QString &currentName) override;
    void openUrl(const QUrl &url) override;
};
