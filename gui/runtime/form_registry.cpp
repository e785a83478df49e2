#include "runtime/form_registry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <utility>

namespace {

struct Entry
{
    QPointer<QWidget> form;
    FormRegistry::Unloader unload;
};

// Turns a close by the title bar into an unload of that form.
class CloseFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

QList<Entry> &entries()
{
    static QList<Entry> list;
    return list;
}

QList<QPointer<QWidget>> &unloaded()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

CloseFilter &closeFilter()
{
    static CloseFilter filter;
    return filter;
}

int g_waitDepth = 0;

// The newest loaded form that is on screen and takes input: the dialog that
// keeps a disabled window waiting.
QWidget *activeDialog()
{
    const QList<Entry> &list = entries();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        QWidget *form = it->form;
        if (form && form->isVisible() && form->isEnabled())
            return form;
    }
    return nullptr;
}

bool CloseFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close)
        return false;
    for (const Entry &entry : entries()) {
        if (entry.form == watched) {
            // A disabled window takes no input, its title bar's close control
            // included: a dialog has it disabled and may hold unsaved work.
            if (!entry.form->isEnabled()) {
                event->ignore();
                if (QWidget *dialog = activeDialog()) {
                    dialog->raise();
                    dialog->activateWindow();
                }
                return true;
            }
            entry.unload();
            event->accept();
            return true;
        }
    }
    return false;
}

// Forms unloaded so far and not yet gone. They stay listed until they are
// destroyed, so destroyUnloaded() also catches those whose deleteLater an
// event loop never got round to (the application's loop had already ended).
void freeUnloaded(bool now)
{
    auto &list = unloaded();
    list.removeIf([](const QPointer<QWidget> &form) { return form.isNull(); });
    if (now) {
        const QList<QPointer<QWidget>> forms = std::exchange(list, {});
        for (const QPointer<QWidget> &form : forms)
            delete form.data();
        return;
    }
    for (const QPointer<QWidget> &form : list)
        form->deleteLater();
}

} // namespace

void FormRegistry::add(QWidget *form, Unloader unload)
{
    entries().append({form, unload});
    form->installEventFilter(&closeFilter());
}

void FormRegistry::remove(QWidget *form)
{
    form->removeEventFilter(&closeFilter());
    entries().removeIf([form](const Entry &entry) { return entry.form == form || entry.form.isNull(); });
}

void FormRegistry::destroyLater(QWidget *form)
{
    unloaded().append(form);
    if (g_waitDepth == 0)
        freeUnloaded(false);
}

void FormRegistry::unloadAll(const QWidget *keep)
{
    // Each unload changes the list; take one form at a time, latest first.
    for (;;) {
        auto &list = entries();
        auto it = std::find_if(list.rbegin(), list.rend(),
                               [keep](const Entry &entry) { return entry.form && entry.form != keep; });
        if (it == list.rend())
            return;
        QWidget *form = it->form;
        it->unload();
        // An unloader that refused (already unloading) must not loop forever.
        if (std::any_of(list.begin(), list.end(), [form](const Entry &entry) { return entry.form == form; }))
            remove(form);
    }
}

QList<QWidget *> FormRegistry::loadedForms()
{
    QList<QWidget *> forms;
    for (const Entry &entry : entries())
        if (entry.form)
            forms.append(entry.form);
    return forms;
}

void FormRegistry::destroyUnloaded()
{
    freeUnloaded(true);
}

FormRegistry::WaitScope::WaitScope()
{
    ++g_waitDepth;
}

FormRegistry::WaitScope::~WaitScope()
{
    if (--g_waitDepth == 0)
        freeUnloaded(false);
}

bool FormRegistry::waiting()
{
    return g_waitDepth > 0;
}
