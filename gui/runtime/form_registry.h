#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// Book-keeping behind SingleForm: which forms are loaded, closing by the
// title bar as an unload, and when an unloaded form's widgets may be freed.
// A disabled form refuses to close by its title bar; the dialog that holds it
// disabled comes to the front instead.
//
// Handlers may run nested inside a wait for a tool (Module1::RunAndWait runs a
// local event loop). A form unloaded from such a nested handler may still have
// a handler of its own further up the stack (the capture dialog waits inside
// its timer handler), so its widgets are freed only once the outermost wait has
// ended; until then the form is hidden and no longer reachable by instance().
class FormRegistry
{
public:
    using Unloader = void (*)();

    // Called by SingleForm only.
    static void add(QWidget *form, Unloader unload);
    static void remove(QWidget *form);
    static void destroyLater(QWidget *form);

    // Unloads every loaded form except `keep` (nullptr: all of them), the most
    // recently loaded first. Each runs its Form_Unload.
    static void unloadAll(const QWidget *keep = nullptr);

    static QList<QWidget *> loadedForms();

    // Frees, at once, every form that was unloaded and is still waiting to be
    // freed. For the end of main() and for tests; never call it from a handler.
    static void destroyUnloaded();

    // Held by whoever runs a local event loop in which handlers may unload forms.
    class WaitScope
    {
    public:
        WaitScope();
        ~WaitScope();
        WaitScope(const WaitScope &) = delete;
        WaitScope &operator=(const WaitScope &) = delete;
    };
    static bool waiting();
};
