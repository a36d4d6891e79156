// A second application for the drag tests on a real X server, as another program on the desktop
// would be (a file manager, or any program that takes dropped text):
//   DragProbe source X Y [--text TEXT] [--url PATH]...
//     shows a small window at the bottom right and drags the given data from it to the global
//     point X,Y; drops it there once the window under it has accepted it, or releases after ten
//     seconds, which cancels. Prints "ended <action>" (the number of the executed drop action).
//   DragProbe target X Y
//     shows a 200 x 120 window at X,Y that takes every drop: prints "ready" once shown and
//     "drop <text>" for each drop, line ends written as "\n".
// Both then keep serving the X server (the other side may still be reading the drag's data) until
// their standard input closes.

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Target final : public QWidget {
public:
    Target() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        QString text = event->mimeData()->text();
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        say(QStringLiteral("drop ") + text);
        event->acceptProposedAction();
    }
};

// A pointer event at a global point, as the drag loop reads it.
void pointer(QWidget& to, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const QPointF local = to.mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&to, &event);
}

int drag(QWidget& window, QPoint to, QMimeData* data) {
    window.setGeometry(1200, 940, 60, 60);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;
    auto* drag = new QDrag(&window); // the platform's drag owns it once it has run
    drag->setMimeData(data);
    bool released = false;
    const auto release = [&window, to, &released] {
        if (released) return;
        released = true;
        pointer(window, QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    QObject::connect(drag, &QDrag::actionChanged, &window, [release](Qt::DropAction action) {
        if (action != Qt::IgnoreAction) QTimer::singleShot(0, release);
    });
    QTimer::singleShot(0, &window, [&window, to] { pointer(window, QEvent::MouseMove, to, Qt::LeftButton); });
    QTimer::singleShot(10000, &window, release);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    say(QStringLiteral("ended ") + QString::number(int(action)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) return 64;
    const QPoint at(args[2].toInt(), args[3].toInt());

    // Standard input closed: the test has read what it needs.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    Target target;
    QWidget source;
    if (args[1] == QLatin1String("target")) {
        target.setGeometry(at.x(), at.y(), 200, 120);
        target.show();
        if (!QTest::qWaitForWindowExposed(&target)) return 2;
        say(QStringLiteral("ready"));
    } else if (args[1] == QLatin1String("source")) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (int i = 4; i + 1 < args.size(); i += 2) {
            if (args[i] == QLatin1String("--text")) data->setText(args[i + 1]);
            else if (args[i] == QLatin1String("--url")) urls << QUrl::fromLocalFile(args[i + 1]);
        }
        if (!urls.isEmpty()) data->setUrls(urls);
        if (const int failed = drag(source, at, data)) return failed;
    } else {
        return 64;
    }
    return QCoreApplication::exec();
}
