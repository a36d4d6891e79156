// Drags between the studio and another application over a real X server: a second program (the
// drag probe) is the file manager or the program that takes dropped text. The drag loops are the
// platform's own; only the pointer is played by events, since the server has no user. Runs under
// Xvfb on the xcb platform (the ".xvfb" run); elsewhere every case reports itself skipped.

#include "tests/studio/ui/headers/HeadersFixture.h"

#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

#include "studio/ui/headers/NewTrackDropZone.h"

using namespace quorl::studio;

namespace {

constexpr int waitMs = 15000;

// The drag probe, started for one case; its standard input is closed and it is waited for at the end.
class Probe {
public:
    explicit Probe(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QUORL_DRAG_PROBE), arguments);
    }
    ~Probe() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(1000);
    }
    // Waits, serving this program's events, until the probe has printed `line`.
    bool waitFor(const QString& line) {
        return QTest::qWaitFor(
            [&] {
                output_ += QString::fromUtf8(process_.readAllStandardOutput());
                return output_.split(QLatin1Char('\n')).contains(line);
            },
            waitMs);
    }
    QString output() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_;
    }

private:
    QProcess process_;
    QString output_;
};

// Counts the drops that reach the widgets it watches; they handle each as the count goes up.
class DropWatch final : public QObject {
public:
    int drops = 0;
    void watch(QWidget& widget) { widget.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Drop) ++drops;
        return false;
    }
};

class DragBetweenApplications : public HeadersFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server: run under Xvfb";
    }
    void showAt(QPoint at) {
        column = std::make_unique<TrackHeaderColumn>(*session);
        column->setGeometry(at.x(), at.y(), static_cast<int>(session->headerWidth()), 600);
        column->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
        settle();
    }
    static QString point(int value) { return QString::number(value); }
    QStringList fileArguments(QPoint to) {
        QStringList arguments{QStringLiteral("source"), point(to.x()), point(to.y())};
        QStringList lines;
        for (const char* name : {"kick.wav", "snare.aiff"}) {
            QFile file(folder.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            arguments << QStringLiteral("--url") << file.fileName();
            lines << QUrl::fromLocalFile(file.fileName()).toString();
        }
        // File managers offer the paths as plain text too.
        arguments << QStringLiteral("--text") << lines.join(QLatin1Char('\n'));
        return arguments;
    }
    QPoint zoneCentre() const {
        const NewTrackDropZone& zone = *column->rows()->dropZone();
        return zone.mapToGlobal(zone.rect().center());
    }

    // Runs a device drag of the keys from this program through the platform's drag loop; `play`
    // plays the pointer once the loop runs, with the drag to watch and the source to send to.
    // The source outlives the loop: a target in another program reads the data after it.
    Qt::DropAction dragKeys(const std::function<void(QDrag&, QWidget&)>& play) {
        auto* drag = new QDrag(&dragSource); // the platform's drag owns it once it has run
        drag->setMimeData(quorlInstrument(BuiltInInstrument::keys));
        QTimer start, fallback;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, &dragSource, [this, drag, play] { play(*drag, dragSource); });
        start.start(0);
        // Never left waiting: Escape after the wait.
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, &dragSource, [this] { key(dragSource, Qt::Key_Escape); });
        fallback.start(waitMs);
        return DeviceDrag::run(*drag, DeviceDrag::Payload(BuiltInInstrument(BuiltInInstrument::keys)));
    }
    static void pointer(QWidget& source, QEvent::Type type, QPoint global) {
        const QPointF local = source.mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, local, QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&source, &event);
    }
    static void key(QWidget& source, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&source, &press);
    }

    QWidget dragSource;
};

TEST_F(DragBetweenApplications, AFileManagerDropBelowTheTracksImportsTheAudioFiles) {
    showAt({40, 40});
    Probe files(fileArguments(zoneCentre()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return noticeText() == "Importing 2 files\u2026"; }, waitMs))
        << noticeText() << "\n" << files.output().toStdString();
    EXPECT_TRUE(files.waitFor(QStringLiteral("ended 1"))) << files.output().toStdString(); // a copy
    EXPECT_TRUE(session->state().tracks.notes().empty()) << "no instrument track was made";
}

TEST_F(DragBetweenApplications, ADeviceDragEndedWithoutADropLeavesNothingForTheNextFileDrop) {
    showAt({40, 40});
    struct Ending {
        const char* name;
        std::function<void(QDrag&, QWidget&)> play;
    };
    const std::vector<Ending> endings{
        {"Escape over the drop zone",
         [this](QDrag&, QWidget& source) {
             pointer(source, QEvent::MouseMove, zoneCentre());
             key(source, Qt::Key_Escape);
         }},
        {"released where no window is",
         [](QDrag&, QWidget& source) {
             pointer(source, QEvent::MouseMove, {1000, 700});
             pointer(source, QEvent::MouseButtonRelease, {1000, 700});
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        EXPECT_EQ(dragKeys(ending.play), Qt::IgnoreAction);
        EXPECT_FALSE(DeviceDrag::current().has_value());
        EXPECT_EQ(column->rows()->dropZone()->label().toStdString(), "New audio tracks");
        settle();
    }
    Probe files(fileArguments(zoneCentre()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return noticeText() == "Importing 2 files\u2026"; }, waitMs))
        << noticeText() << "\n" << files.output().toStdString();
    EXPECT_TRUE(session->state().tracks.notes().empty()) << "the paths were not read as a device";
}

TEST_F(DragBetweenApplications, ADeviceDragReachesAnotherApplicationAsItsTextAndEndsThere) {
    showAt({40, 40});
    const QPoint target(700, 100);
    Probe taker({QStringLiteral("target"), point(target.x()), point(target.y())});
    ASSERT_TRUE(taker.waitFor(QStringLiteral("ready"))) << taker.output().toStdString();
    const QPoint inside = target + QPoint(100, 60);
    const Qt::DropAction action = dragKeys([inside](QDrag& drag, QWidget& source) {
        // Released once the other application has answered that it takes the drop.
        QObject::connect(&drag, &QDrag::actionChanged, &source, [&source, inside](Qt::DropAction now) {
            if (now == Qt::IgnoreAction) return;
            QTimer::singleShot(0, &source, [&source, inside] { pointer(source, QEvent::MouseButtonRelease, inside); });
        });
        pointer(source, QEvent::MouseMove, inside);
    });
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_FALSE(DeviceDrag::current().has_value()) << "cleared when the drag loop returned";
    EXPECT_TRUE(taker.waitFor(QStringLiteral("drop quorl-add-instrument:keys"))) << taker.output().toStdString();
    EXPECT_TRUE(session->state().tracks.notes().empty());
}

TEST_F(DragBetweenApplications, TextsFromAnotherApplicationAddOnlyANamedDeviceToTheTrackDroppedOn) {
    const std::string audio = add(NewTrack::audio);
    showAt({40, 40});
    TrackHeaderRow& header = row(audio);
    NewTrackDropZone& zone = *column->rows()->dropZone();
    DropWatch watch;
    watch.watch(header);
    watch.watch(zone);
    ASSERT_TRUE(session->state().devicesOn(audio).empty());
    const QPoint onHeader = header.mapToGlobal(header.rect().center());
    struct Case {
        const char* name;
        QPoint to;
        QString text;
        std::size_t devices;
    };
    const std::vector<Case> cases{
        {"a device text on the header", onHeader, QStringLiteral("quorl-add-device:stock:effect:compressor"), 1},
        {"plain text on the header", onHeader, QStringLiteral("compressor"), 1},
        {"a device text below the tracks, where only files are read", zoneCentre(),
         QStringLiteral("quorl-add-device:stock:effect:compressor"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = watch.drops;
        Probe text({QStringLiteral("source"), point(c.to.x()), point(c.to.y()), QStringLiteral("--text"), c.text});
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.drops > before; }, waitMs)) << text.output().toStdString();
        settle();
        EXPECT_EQ(session->state().devicesOn(audio).size(), c.devices) << noticeText();
        EXPECT_EQ(session->state().tracks.notes().size(), 1u);
    }
    EXPECT_FALSE(DeviceDrag::current().has_value());
}

} // namespace
