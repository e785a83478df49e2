#include "signal_view/button_signal_menu.h"

#include "signal_view/signal_view.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

void addShowSignalMenu(QPushButton *button, std::function<ButtonRecording()> recording)
{
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, button, [button, recording](const QPoint &pos) {
        // Qt sends no context menu to a disabled widget; the check also covers
        // a window disabled while the request was queued.
        if (!button->isEnabled() || !button->window()->isEnabled())
            return;
        auto *menu = new QMenu(button);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *show = menu->addAction(QStringLiteral("Show Signal..."));
        QObject::connect(show, &QAction::triggered, button, [button, recording] {
            if (button->window()->isEnabled())
                SignalView::showRecording(recording());
        });
        menu->popup(button->mapToGlobal(pos));
    });
}
