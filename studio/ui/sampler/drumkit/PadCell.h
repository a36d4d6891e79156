#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/devices/sampler/SamplerPatch.h"

class QDrag;
class QMimeData;
class QPainter;

namespace quorl::studio {

class Explained;
class Session;
class WaveformPyramid;

// The small waveform of a pad: one vertical line every two points, each as tall as the
// loudest sample of its share of the zone's frames.
struct PadWaveform {
    std::shared_ptr<WaveformPyramid> pyramid;
    std::int64_t frames = 0; // the source's length
    std::int64_t start = 0;
    std::int64_t end = 0; // 0: to the end of the sound
    QColor color;

    // The lines for a canvas `width` × `height`; none when the range is empty or the canvas is
    // two points wide or less.
    std::vector<QLineF> lines(double width, double height) const;
    void draw(QPainter& painter, const QRectF& area) const;
    // Draws lines made by `lines` for `area`'s size, as one stroke.
    static void draw(QPainter& painter, const QRectF& area, const std::vector<QLineF>& lines, const QColor& color);
};

// Gathers the file addresses of one drop. Each provider answers once, in any order and from any
// thread; `done` runs once, after the last answer, with the addresses in the providers' order
// (those that gave none leave no gap). Qt hands a drop's URLs over at once, so the pad cell
// answers every index straight away; the collector keeps the contract all the same.
class FileCollector {
public:
    using Done = std::function<void(std::vector<std::string>)>;
    FileCollector(int remaining, Done done) : remaining_(remaining), done_(std::move(done)) {}
    // [any-thread] Records one answer under the lock; the last answer runs `done` outside the
    // lock, on the thread that gave it.
    void add(int index, std::optional<std::string> address);

private:
    std::mutex lock_;
    std::map<int, std::string> urls_;
    int remaining_;
    Done done_;
};

// One pad of the drum kit's grid. It shows the pad's number, name and waveform, lights while
// the pad sounds, plays the pad's note while held, takes dropped sounds, files and other pads,
// and offers "Clear Pad n" in its menu. Every change goes through one session operation. The
// panel pushes its fields; a cell repaints only when something it draws changed. Main thread.
class PadCell final : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        std::optional<SamplerPatch::Zone> zone;
        std::optional<QString> name;
        std::shared_ptr<WaveformPyramid> pyramid;
        std::int64_t frames = 0; // the zone's source's length, 0 when missing
        QColor accent;
        bool selected = false;
        bool lit = false;
        bool inBank = false;
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    PadCell(Session& session, std::string processorID, std::string trackID, int pad, std::function<void()> select,
            QWidget* parent = nullptr);
    ~PadCell() override;

    const int pad;
    const Fields& fields() const { return fields_; }
    void setFields(Fields fields);
    // Only the light; repaints when it changed.
    void setLit(bool lit);
    bool pressed() const { return pressed_; }
    bool targeted() const { return targeted_; }
    int paints() const { return paints_; }
    // The light's glow: the cell's shape blurred in the accent, cached, `glowMargin` points
    // larger than the cell on every side. The grid draws it under the cell, where it spills
    // into the gaps between the pads.
    const QImage& glow();
    static constexpr double glowMargin = 20;

    // "Pad n — drop a sound here", or "Pad n · D♯3 — click to play, drag onto another pad to swap".
    static QString hoverText(int pad, bool hasSound);
    // The spoken name: "Pad n, kick" or "Pad n, Empty".
    static QString spokenName(int pad, const std::optional<QString>& name);
    // The drag text of a pad: "pad:" and its index.
    static QString dragText(int pad);
    // The context menu's items: "Clear Pad n" for a pad with a sound, none for an empty pad.
    std::vector<QString> menuItems() const;
    // Runs the menu's item `index`.
    void chooseMenuItem(std::size_t index);

    // Runs a pad's drag out; `QDrag::exec` unless a test gives another.
    std::function<void(QDrag&)> runDrag;

    // Handles a drop of `data`; `fromInside` says whether the drag began in this application
    // (its own source payload is taken only then). Whether the drop was taken.
    bool drop(const QMimeData& data, bool fromInside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void noteOff();
    void startDrag();
    void setTargeted(bool targeted);
    void refreshTexts();
    void paintCell(QPainter& painter);

    Session& session_;
    std::string processorID_;
    std::string trackID_;
    std::function<void()> select_;
    Fields fields_;
    bool pressed_ = false;
    bool targeted_ = false;
    bool noteSounding_ = false;
    QPoint pressPoint_;
    int paints_ = 0;
    Explained* explained_ = nullptr;
    // The waveform's lines for the size and fields they were made for.
    std::vector<QLineF> wave_;
    QSize waveSize_;
    bool waveValid_ = false;
    QFont numberFont_, nameFont_;
    // The cell as last drawn, and what it was drawn from: a frame of the lights blits the cells
    // whose look did not change.
    struct Look {
        Fields fields;
        QSize size;
        double dpr = 0;
        bool pressed = false, targeted = false;
        std::int64_t theme = -1;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look drawn_;
    QImage picture_;
    QImage glow_;
    QSize glowSize_;
    QColor glowColor_;
};

} // namespace quorl::studio
