// The smallest Qt Widgets program that does what a snapshot launch does: show one window,
// grab it and write it as PNG. The startup benchmark times it beside the studio. With
// "--stay" it shows the window and leaves it open, the baseline of the idle load.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.resize(1440, 900);
    window.show();
    if (path == "--stay") return QApplication::exec();
    QTimer::singleShot(0, &window, [&] {
        const bool written = window.grab().toImage().save(path, "PNG");
        QCoreApplication::exit(written ? 0 : 1);
    });
    return QApplication::exec();
}
