#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

class QEvent;
class QImage;
class QWidget;
class QWindow;

namespace quorl::studio {

class Preferences;
class Session;
struct LaunchOptions;

// Pictures of the studio's windows as PNG files, for snapshot launches and the sweeps.
namespace Snapshot {
// Waits for a window's next complete paint instead of a fixed time: `then` runs as an event
// posted once the window has handled the paint that follows everything already queued
// (layout requests and deferred updates go first, the paint comes last). A window that is
// not shown, or that goes away, ends the wait at once. Overlays in motion are waited for first. Destroying the wait cancels `then`,
// which never destroys its own wait.
class PaintWait final : public QObject {
public:
    PaintWait(QWidget* window, std::function<void()> then);
    ~PaintWait() override;
    PaintWait(const PaintWait&) = delete;
    PaintWait& operator=(const PaintWait&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();
    void finish();

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    std::function<void()> then_;
    bool finished_ = false;
};

// PNG files being encoded, each on a thread of its own: the encoding takes longer than the
// drawing, and the images are drawn on the main thread while the earlier ones encode. Waits for
// every encoding when destroyed.
class Encodes {
public:
    Encodes() = default;
    ~Encodes();
    Encodes(const Encodes&) = delete;
    Encodes& operator=(const Encodes&) = delete;

    // Starts writing `image` (not null) to `path`; the index names the result.
    std::size_t add(const QImage& image, const std::string& path);
    // Waits for the encoding at `index`: whether its file was written.
    bool result(std::size_t index);

private:
    std::vector<std::future<bool>> pending_;
    std::vector<std::optional<bool>> results_;
};

// The end of a snapshot launch: the program may let the studio quit and tear the project down
// while the pictures still encode, and wait for them just before it exits. Main thread only.
// Whether writes are left pending; the program turns it on, other hosts of the studio keep
// waiting in place.
void deferWrites(bool defer);
bool writesDeferred();
// Keeps `finish` (which waits for the pictures, says how it went and gives the launch's exit
// status) until `finishPending` runs it.
void keepPending(std::function<int()> finish);
// Runs what was kept: the exit status, or none when nothing was pending.
std::optional<int> finishPending();

// The window a snapshot takes: the one the options ask for, else the first visible one that
// is not a plug-in window; null when there is none.
QWidget* chosenWindow(const LaunchOptions& options);
// Writes the window the options ask for (else the first visible one that is not a plug-in
// window) to `path`, and the visible plug-in windows beside it. Returns whether the main
// image was written.
bool write(const std::string& path, const LaunchOptions& options);
// The same, encoding on `encodes`: the index of the main image's encoding, none when there
// was no image to write.
std::optional<std::size_t> write(const std::string& path, const LaunchOptions& options, Encodes& encodes);
// Writes the transport bar, track headers and library pane, each alone, beside `path`; and
// the mixer panel when the launch docks it ("--dock mixer").
void writeParts(Session& session, Preferences& preferences, const std::string& path);
void writeParts(Session& session, Preferences& preferences, const std::string& path, Encodes& encodes);
// Writes the window's image as PNG; false when there is no image or the file could not be written.
bool render(QWidget& window, const std::string& path);
// The window's client area at its device-pixel ratio; null when it has none.
QImage image(QWidget& window);
// One line per widget below and including `widget`, on standard error, to depth 7.
void dump(QWidget& widget, int depth);
// The path without its extension, to which the plug-in and part suffixes are added.
std::string base(const std::string& path);
} // namespace Snapshot

} // namespace quorl::studio
