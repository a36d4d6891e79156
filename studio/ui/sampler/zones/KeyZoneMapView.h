#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/arrangement/SourceDrag.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

class QMenu;

namespace quorl::studio {

// What the host hands the key-zone map on every update: the zones to show (a zone's index is
// its lane and its identity in every callback), the selection, the base colour, the keys that
// musical typing sounds, and the callbacks through which every edit leaves the view.
struct KeyZoneMap {
    using Zone = SamplerPatch::Zone;
    std::vector<Zone> zones;
    int selected = -1; // outside the list: none
    QColor color;
    std::set<int> sounding;
    std::function<void(int)> select;
    std::function<void(const std::vector<Zone>&)> change;
    std::function<void(const QString&)> commit;
    std::function<void(int key, bool on)> play;
    std::function<void(const SourceDrag&, int key)> dropSource;
    std::function<void(const QString& path, int key)> dropFile;
};

// The zones of a sampler patch as bars, one lane per zone, above a keyboard of all 128 keys.
// A gesture edits a working copy only and reports the whole list after every step; the host's
// updates during a gesture change the model but not the copy, so its previews flowing back
// cannot disturb the drag.
class KeyZoneMapView final : public QWidget {
public:
    using Zone = SamplerPatch::Zone;
    struct Move {
        int zone;
        int from;
    };
    struct Low {
        int zone;
    };
    struct High {
        int zone;
    };
    struct Keys {
        int key;
    };
    using Drag = std::variant<Move, Low, High, Keys>;

    static constexpr int whiteCount = 75;
    static constexpr double keyboardHeight = 30;
    static constexpr double gap = 2;

    explicit KeyZoneMapView(QWidget* parent = nullptr);
    ~KeyZoneMapView() override;

    void configure(KeyZoneMap model);
    const std::vector<Zone>& zones() const { return zones_; }
    const std::optional<Drag>& drag() const { return drag_; }
    std::optional<int> dropKey() const { return dropKey_; }

    static bool isBlack(int key);
    // C keys carry their octave's name only while a white key is wider than 7 points.
    static bool labelsOctaves(double width) { return width / whiteCount > 7; }
    static int whiteIndex(int key);
    static QRectF keyRect(int key, QSizeF size);
    // Zones may come from outside 0…127: the rectangle is computed, never looked up.
    static QRectF barRect(int index, int count, const Zone& zone, QSizeF size);
    static int pitchAt(QPointF point, QSizeF size);
    // Zone i's hue turned by 0.083 i from the base; the base unchanged when it has no colour.
    static QColor zoneColor(int index, QColor base);
    // `from` blended towards `to` by `fraction`, component by component.
    static QColor blend(QColor from, QColor to, double fraction);

    // One step of a gesture on a bar, from the list as it was at the press.
    static std::vector<Zone> dragged(const Drag& drag, const std::vector<Zone>& origin,
                                     const std::vector<Zone>& current, int key);
    // The list with zone `index` split at `key`; none where the split is not offered.
    static std::optional<std::vector<Zone>> split(const std::vector<Zone>& zones, int index, int key);

    QRectF keyRect(int key) const { return keyRect(key, QSizeF(size())); }
    QRectF barRect(int index) const;
    int pitchAt(QPointF point) const { return pitchAt(point, QSizeF(size())); }
    // The cursor the pointer shows over a point between gestures.
    Qt::CursorShape cursorAt(QPointF point) const;
    // The context menu of a click at `point`, made but not shown; none without a model or a
    // valid selection.
    std::unique_ptr<QMenu> menuFor(QPointF point);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool event(QEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void updateDrop(QDropEvent* event);
    // The held key's note ends: on release, a lost grab, hiding and destruction.
    void stopKeys();
    void editSelected(int index, const std::function<bool(std::vector<Zone>&)>& edit, const QString& label);

    std::optional<KeyZoneMap> model_;
    std::vector<Zone> zones_;
    std::optional<Drag> drag_;
    std::vector<Zone> dragOrigin_;
    std::optional<int> dropKey_;
};

// The audio files of a drop: local files whose extension is an audio type, in order, at most 16.
std::vector<QString> droppedAudioFiles(const class QMimeData& data);

} // namespace quorl::studio
