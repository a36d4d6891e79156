#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "studio/ui/sampler/SamplerCardHost.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;

namespace quorl::studio {

class KeyZoneMapView;
class SegmentBar;
class ToolButton;
class ZoneWaveformView;

// The texts and slice arithmetic of the sample column, free of widgets.
namespace samplecolumn {

using Zone = SamplerPatch::Zone;

// "12 slices", else the key range low to high as two note names joined by an en dash.
QString chipDetail(const Zone& zone);
// "Slice", else the slice count.
QString sliceTitle(const Zone& zone);
// The zone with no sample the waveform shows when the patch has none.
Zone blankZone();
// Where the slices of a zone end: its own end, else the sample's length (0 when unknown).
std::int64_t sliceEnd(const Zone& zone, std::optional<std::int64_t> sourceFrames);
// `count` equal slice points; none when the span holds fewer than 32 frames a slice (a missing
// sample, a zone ending at or before its start), so no zone gets repeated or empty slices.
std::optional<std::vector<std::int64_t>> equalPoints(const Zone& zone, std::optional<std::int64_t> sourceFrames,
                                                     int count);
// Slices take the points: the loop off, the key range reaching from the root to the last
// slice's key (at most 127). Transient points fewer than two leave no slices.
void takeSlices(Zone& zone, const std::vector<std::int64_t>& points, bool transients);

} // namespace samplecolumn

// One zone of the strip: a dot, the source's name and the key range or slice count.
class ZoneChip final : public QAbstractButton {
public:
    ZoneChip(QWidget* parent = nullptr);
    void present(int index, const QString& name, const QString& detail, bool selected, QColor tint);
    int index() const { return index_; }
    bool selected() const { return selected_; }
    const QString& name() const { return name_; }
    const QString& detail() const { return detail_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int index_ = 0;
    QString name_, detail_;
    bool selected_ = false;
    QColor tint_;
};

// The sampler's left column: the zone bar (chips, the add menu, and for the selected zone the
// loop mode, Hold, Reverse and the slice menu), the selected zone's waveform, and the key map
// of every zone. It holds no patch: `present` shows one, and every control acts on the host's
// shown patch through the host's edit path or the session.
class SampleColumn final : public QWidget {
public:
    using Zone = SamplerPatch::Zone;

    explicit SampleColumn(SamplerCardHost host, QWidget* parent = nullptr);
    ~SampleColumn() override;

    void present(const SamplerPatch& patch, int zoneIndex);

    ZoneWaveformView* waveform() const { return waveform_; }
    KeyZoneMapView* keyMap() const { return keyMap_; }
    int chipCount() const { return int(chips_.size()); }
    ZoneChip* chip(int index) const;
    QToolButton* addButton() const { return add_; }
    QWidget* zoneControls() const { return controls_; }
    SegmentBar* loopBar() const { return loop_; }
    QAbstractButton* holdButton() const { return hold_; }
    // The Reverse button as it shows now: "Play in reverse", or lit with "Play forwards".
    ToolButton* reverseButton() const;
    QToolButton* sliceButton() const { return slice_; }

    // The menus, built when they open.
    std::unique_ptr<QMenu> buildAddMenu();
    std::unique_ptr<QMenu> buildChipMenu(int index);
    std::unique_ptr<QMenu> buildSliceMenu();

    // What the views and menus do.
    void dropFileOnWaveform(const QString& path, bool addsZone);
    void dropSourceOnWaveform(const SourceDrag& drag, bool addsZone);
    void dropFileOnKey(const QString& path, int key);
    void dropSourceOnKey(const SourceDrag& drag, int key);
    void addZone(const std::string& sourceID);
    void addKeysTone();
    void duplicateZone(int index);
    void removeZone(int index);
    void autoSlice(double sensitivity);
    void equalSlices(int count);
    void clearSlices();
    void sliceToNotes();

private:
    SamplerPatch shown() const;
    int zoneIndex() const;
    std::optional<Zone> zone() const;
    void selectLast();
    void editZone(const QString& label, const std::function<void(Zone&)>& edit);
    void replaceSample(const std::string& sourceID, const std::optional<SourceDrag::Range>& range);
    // A zone for a drop on a key: every key when the patch had no zone (`before` zones), else
    // only that key, rooted there.
    void placeDrop(const std::string& sourceID, const std::optional<SourceDrag::Range>& range, int key, int before);
    void fitChips(std::size_t count);
    void presentControls(const Zone& zone);
    void presentWaveform(const SamplerPatch& patch, int zoneIndex);

    SamplerCardHost host_;
    QScrollArea* strip_ = nullptr;
    QWidget* stripContent_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    std::vector<ZoneChip*> chips_;
    QToolButton* add_ = nullptr;
    QWidget* controls_ = nullptr;
    SegmentBar* loop_ = nullptr;
    QAbstractButton* hold_ = nullptr;
    ToolButton* reverse_ = nullptr;
    ToolButton* forwards_ = nullptr; // the same button while the zone plays reversed
    QToolButton* slice_ = nullptr;
    ZoneWaveformView* waveform_ = nullptr;
    KeyZoneMapView* keyMap_ = nullptr;
    SamplerPatch::LoopMode loopMode_ = SamplerPatch::LoopMode::off;
    bool holdOn_ = false;
};

} // namespace quorl::studio
