/*
 * Checks the symbol renderer: that its set of names is the expected one, that a symbol comes out
 * as a square in a single colour, and that results are cached. The cache, its render counter and
 * the record of names already warned about outlast a single call, so the tests measure differences
 * or use a name of their own. Unknown names give a null pixmap and one warning, which is counted
 * by swapping in a message handler for the duration of the calls.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/symbols/SymbolImages.h"

#include <QColor>
#include <QImage>
#include <QtGlobal>

#include <cstdlib>

namespace {

using namespace quorl::studio;

// A global because qInstallMessageHandler takes a plain function pointer, which can't capture a
// local counter. A test that uses it must set it back to zero first.
int warnings = 0;
// While this is installed it replaces the usual output, so messages of any type are swallowed and
// only warnings are counted.
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg) ++warnings;
}

TEST(SymbolImages, TheControlsSymbolsExistAndAreTintedSquares) {
    // This list must match the renderer's set exactly. The loop proves that the names here exist,
    // and the size check after it catches a symbol that was added there but not here. A name
    // listed twice would be counted twice and break that check.
    const char* used[] = {"cursorarrow", "pencil", "point.topleft.down.to.point.bottomright.curvepath",
                          "speaker.slash", "scribble", "backward.end.fill", "xmark",
                          "arrow.up.left.and.arrow.down.right", "magnifyingglass",
                          "info.circle.fill", "checkmark.circle.fill",
                          "exclamationmark.triangle.fill", "mic.fill", "chevron.down", "chevron.up", "pianokeys", "waveform",
                          "square.and.arrow.down", "play.circle", "doc",
                          // the track headers'
                          "plus", "trash", "snowflake", "paintpalette.fill", "arrow.triangle.merge", "checkmark",
                          // the transport bar's
                          "play.fill", "stop.fill", "circle.fill", "repeat", "metronome", "arrow.right.to.line",
                          "minus.magnifyingglass", "plus.magnifyingglass", "sidebar.leading", "sidebar.trailing",
                          "slider.vertical.3", "command", "square.grid.2x2.fill",
                          // the attached windows' pin
                          "pin.fill", "pin.slash",
                          // the sampler's zone bar and key menu
                          "arrow.up.and.down", "arrow.uturn.backward", "arrow.left.arrow.right", "scissors",
                          // the pane widgets'
                          "chevron.right", "xmark.circle.fill",
                          // the editor panel's view switch and grid menu
                          "circle.circle", "triangle", "squareshape.split.3x3",
                          // the inspector's device rows
                          "power", "macwindow", "key.fill", "rectangle.split.3x1",
                          // the device browser's, its device categories' and the built-in devices'
                          "waveform.path", "waveform.path.ecg", "wave.3.forward", "wave.3.right",
                          "chart.bar.xaxis", "square.grid.4x3.fill", "waveform.circle", "waveform.circle.fill",
                          "pianokeys.inverse", "slider.horizontal.3", "arrow.down.right.and.arrow.up.left",
                          "circle.hexagongrid", "flame", "line.3.horizontal.decrease", "tuningfork",
                          "arrow.left.and.right", "sparkles", "gauge.with.dots.needle.33percent", "music.note",
                          "arrow.down.to.line", "recordingtape", "guitars", "cloud", "waveform.and.mic",
                          "music.note.list", "music.quarternote.3", "hand.draw", "arrow.turn.down.right",
                          // the history list's and the project pane's
                          "flag", "flag.fill", "arrow.triangle.branch", "line.3.horizontal.decrease.circle",
                          "tray.and.arrow.down",
                          // the sound library's
                          "star", "star.fill", "folder", "folder.fill", "folder.badge.plus", "speaker.fill",
                          "speaker.wave.2.fill", "chevron.left", "list.bullet", "square.stack.3d.up",
                          // the equaliser's band shapes
                          "arrow.down.left", "arrow.up.right", "arrow.up.right.circle", "arrow.down.right.circle",
                          "minus.circle", "slash.circle",
                          // the device header's help button
                          "questionmark.circle",
                          // the sampler panel's presets menu
                          "square.stack.3d.down.right",
                          // the synthesiser editor's roll, sound undo and redo, and interface size
                          "dice", "arrow.uturn.forward", "textformat.size",
                          // the audio clip editor's tempo detection
                          "wand.and.stars",
                          // the synthesiser's engine picker and arpeggiator switch, the remote settings' devices
                          "chart.bar.fill", "dot.radiowaves.left.and.right", "bell", "aqi.medium",
                          "arrow.up.and.down.text.horizontal", "ipad", "iphone",
                          // the settings' Keyboard tab
                          "keyboard"};
    const QColor tint(0x4C, 0xC3, 0x8A);
    for (const char* name : used) {
        // An assertion, so the test stops at the first missing name instead of going on to measure
        // an image that isn't there.
        ASSERT_TRUE(SymbolImages::exists(QString::fromLatin1(name))) << name;
        const QPixmap pixmap = SymbolImages::image(QString::fromLatin1(name), 12.5, tint, 2);
        ASSERT_FALSE(pixmap.isNull()) << name;
        EXPECT_EQ(pixmap.size(), QSize(30, 30)) << name; // 12.5 points → 15 points square, at 2×
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
        // Every drawn pixel carries the tint's colour; only coverage varies.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Counts the nearly solid pixels, so that a blank image can't pass merely because it has
        // no pixel of the wrong colour.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // fromRgba keeps the alpha of the pixel; the QColor constructor that takes a QRgb
                // would ignore it and report it as opaque.
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // Edge pixels are left out because undoing the premultiplication magnifies
                // rounding: at alpha 10 one stored step is worth about 25 levels of colour, at 250
                // about one.
                if (c.alpha() < 250) continue;
                ++opaque;
                // The three channel differences are added up, so the limit of 2 applies to the
                // pixel as a whole and not to each channel.
                EXPECT_LE(std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green()) +
                              std::abs(c.blue() - tint.blue()),
                          2)
                    << name; // premultiplied storage rounds by one step at most
            }
        // A low bar out of 30 × 30 = 900 pixels, so that thin line symbols pass too.
        EXPECT_GT(opaque, 10) << name;
    }
    // Together with the loop this makes the two sets equal. The cast gives both sides a signed
    // type for the comparison.
    EXPECT_EQ(SymbolImages::names().size(), int(std::size(used)));
    // The side is 1.2 times the point size: 11 × 1.2 = 13.2, just as 12.5 gave 15 above.
    EXPECT_DOUBLE_EQ(SymbolImages::side(11), 13.2);
}

TEST(SymbolImages, CachedByNameSizeColourAndRatio) {
    const QColor a(Qt::white), b(Qt::red);
    // Puts this combination into the cache whether or not something drew it earlier, so the
    // counter read next is a fixed starting point.
    SymbolImages::image(QStringLiteral("pencil"), 11, a, 1);
    const int before = SymbolImages::renders();
    SymbolImages::image(QStringLiteral("pencil"), 11, a, 1);
    // The same four arguments again: served from the cache, with no new render.
    EXPECT_EQ(SymbolImages::renders(), before);
    // From here each call changes one part of the key against the first: the colour, then the
    // ratio, the size and the name. A key that left one of them out would return a wrong image and
    // add fewer than four renders. The count also needs these four combinations to be new to the
    // cache.
    SymbolImages::image(QStringLiteral("pencil"), 11, b, 1);
    SymbolImages::image(QStringLiteral("pencil"), 11, a, 2);
    SymbolImages::image(QStringLiteral("pencil"), 8.5, a, 1);
    SymbolImages::image(QStringLiteral("xmark"), 11, a, 1);
    EXPECT_EQ(SymbolImages::renders(), before + 4);
}

// The single warning goes with the name alone: the second call differs in size, colour and ratio
// and still adds none. The name must not have been asked for earlier in the process, or its one
// warning would already be spent.
TEST(SymbolImages, AnUnknownNameDrawsNothingAndIsLoggedOnce) {
    warnings = 0;
    // The earlier handler is kept so that it can be put back before the expectations run, and
    // later messages take their usual path.
    const auto previous = qInstallMessageHandler(countWarnings);
    const QPixmap first = SymbolImages::image(QStringLiteral("no.such.symbol"), 12, Qt::white, 1);
    const QPixmap second = SymbolImages::image(QStringLiteral("no.such.symbol"), 14, Qt::red, 2);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(warnings, 1);
    // Asked after the handler is restored, so this call has no part in the count.
    EXPECT_FALSE(SymbolImages::exists(QStringLiteral("no.such.symbol")));
}

} // namespace
