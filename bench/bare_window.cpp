// The yardstick for the desktop program's start-up: a bare Qt window with a
// menu bar and twelve buttons, built the way the desktop program builds its
// main window (fixed geometry, 8.25-point type in the buttons), and nothing
// else: no remote set, no tray icon, no resources.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Window"));

    for (const char *title : {"&File", "&Remotes", "&Help"}) {
        QMenu *menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int entry = 1; entry <= 4; ++entry)
            menu->addAction(QStringLiteral("Entry %1").arg(entry));
    }
    window.menuBar()->addAction(QStringLiteral("&Minimize"));

    auto *client = new QWidget(&window);
    client->setFixedSize(248, 164);
    QFont buttonFont = client->font();
    buttonFont.setPointSizeF(8.25);
    for (int i = 0; i < 12; ++i) {
        auto *button = new QPushButton(QStringLiteral("Button %1").arg(i + 1), client);
        button->setFont(buttonFont);
        button->setGeometry(16 + (i % 3) * 80, 16 + (i / 3) * 32, 57, 25);
    }
    window.setCentralWidget(client);
    window.show();
    return QApplication::exec();
}
