#pragma once

#include "runtime/form_registry.h"

#include <QPointer>

// One window that exists at most once per process, loaded on first reference.
//
//   class Form5 : public QWidget, public SingleForm<Form5> { ... };
//
// - Form5::instance() is the reference: when the form is not loaded it is
//   constructed (controls at their design values; the constructor must not
//   show it and must not refer to instance()), registered, and then its
//   Form_Load() runs to its end. Form_Load may refer to Form5::instance():
//   the form is registered by then.
// - show() / hide() are the widget's own; every show is modeless. Prefer
//   Form5::showForm(), which loads, shows and raises.
// - Form5::unload() runs Form_Unload(), then forgets the form, hides it and
//   frees it (see FormRegistry for when). The next instance() starts afresh.
//   Safe to call from the form's own handlers; the widgets stay valid until
//   that handler has returned, but the handler should treat the form as gone.
// - Closing the window by its title bar is an unload (handled by the
//   registry's event filter, so the form needs no closeEvent); a disabled
//   form refuses it. A QDialog closed with Esc calls reject(), which only
//   hides: a dialog form overrides reject() (or done()) to call unload().
// - Forms other than the main window have no parent widget, so disabling the
//   main window never disables them.
//
// Form_Load() and Form_Unload() default to doing nothing; a form declares its
// own (public) to handle the events.
template<class F>
class SingleForm
{
public:
    static F *instance()
    {
        if (s_form)
            return s_form;
        F *form = new F();
        s_form = form;
        FormRegistry::add(form, &SingleForm<F>::unload);
        form->Form_Load();
        return form;
    }

    // Never loads.
    static bool isLoaded() { return !s_form.isNull(); }
    static F *loadedInstance() { return s_form.data(); }

    static F *showForm()
    {
        F *form = instance();
        form->show();
        form->raise();
        form->activateWindow();
        return form;
    }

    static void unload()
    {
        F *form = s_form.data();
        if (!form || s_unloading)
            return;
        s_unloading = true;
        form->Form_Unload();
        s_unloading = false;
        s_form.clear();
        FormRegistry::remove(form);
        form->hide();
        FormRegistry::destroyLater(form);
    }

    void Form_Load() {}
    void Form_Unload() {}

private:
    static inline QPointer<F> s_form;
    static inline bool s_unloading = false;
};
