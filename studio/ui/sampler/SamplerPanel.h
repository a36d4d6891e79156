#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/controls/knob/KnobTaper.h"
#include "studio/ui/sampler/SamplerHeader.h"
#include "studio/ui/sampler/SamplerPanelLayout.h"

class QAbstractButton;
class QMenu;
class QPushButton;
class QScrollArea;
class QUrl;

namespace quorl::studio {

class Knob;
class ModMatrix;
class SamplerModuleGrid;
class SegmentBar;
class Session;
class ToolButton;
class WaveformPyramid;

// The editor of one sampler device, in the lower dock or in the sampler's own window. It shows
// the draft while there is one, else the patch the device stores. Every edit goes through one
// path: `preview` writes it into the draft (made from the shown patch) and plays it at once,
// `commit` stores the draft as one step with the control's label (none when the text did not
// change), `apply` does both. The draft remembers the text it began from: a commit that finds
// the device's text changed meanwhile (an undo, a preset, another editor or a client) drops the
// draft and ends the preview instead of writing over that change. A gesture cut short (a lost
// grab, the panel hidden) commits what it previewed; the panel going away drops it, so the
// preview never stays on. The widgets are made once and the shown patch is pushed into them.
// A new device is a new panel. Main thread only.
class SamplerPanel final : public QWidget {
    Q_OBJECT
public:
    using Change = std::function<void(SamplerPatch&)>;
    using Format = std::function<std::string(double)>;
    using Set = std::function<void(SamplerPatch&, double)>;

    SamplerPanel(Session& session, Processor processor, Track track, bool inWindow, QWidget* parent = nullptr);
    ~SamplerPanel() override;

    Session& session() const { return session_; }
    const Processor& processor() const { return processor_; }
    const Track& track() const { return track_; }
    bool inWindow() const { return inWindow_; }

    // ---------------------------------------------------------------- state
    const std::optional<SamplerPatch>& draft() const { return draft_; }
    // Whether the engine plays a preview this panel sent and has not ended yet.
    bool previewing() const { return previewing_; }
    int selectedZone() const { return selectedZone_; }
    void setSelectedZone(int zone);
    // "lowerPanelHeight" in the preferences, 300 when absent.
    double dockHeight() const;
    void setDockHeight(double height);

    // The stored patch (the default patch for a missing or unreadable text), the shown one,
    // the selected zone held to the shown zones, and that zone (none without zones).
    SamplerPatch committed() const;
    SamplerPatch shown() const { return draft_ ? *draft_ : committed(); }
    std::size_t zoneIndex() const;
    std::optional<SamplerPatch::Zone> zone() const;
    QColor tint() const;

    // ---------------------------------------------------------------- the one edit path
    void preview(const Change& change);
    void commit(const QString& label);
    void apply(const QString& label, const Change& change);

    // A module card's knob: 28 points in the track colour; its drag previews through `set` and
    // its release commits with `label`. `read` gives its value from each shown patch.
    Knob* knob(const QString& title, double value, KnobRange range, double defaultValue, KnobTaper taper, bool bipolar,
               Format format, const QString& label, Set set,
               std::function<double(const SamplerPatch&)> read = {});
    // Runs with every shown patch: how a view made once follows the patch.
    void onPresent(std::function<void(const SamplerPatch&)> follow);
    // Pushes the shown patch into every view.
    void present();

    // The card grid in its fixed order, laid out in `columns` of `width`.
    SamplerModuleGrid* modules(int columns, double width);
    // "Quorl Keys", "Missing audio" or the file's name without its extension.
    QString sourceName(const std::string& sourceID) const;
    // The source's waveform when it has one to draw.
    std::shared_ptr<WaveformPyramid> pyramid(const std::string& sourceID) const;

    // ---------------------------------------------------------------- the header
    SamplerHeader* header() const { return header_; }
    SegmentBar* playModeBar() const { return header_->playModeBar(); }
    QAbstractButton* bypassButton() const { return header_->bypassButton(); }
    ToolButton* windowButton() const { return header_->windowButton(); } // null in the sampler's own window
    ToolButton* removeButton() const { return header_->removeButton(); }
    QPushButton* presetsButton() const { return header_->presetsButton(); }
    QMenu* presetMenu() { return header_->presetMenu(); }
    void savePreset() { header_->savePreset(); }
    void loadPresetFile() { header_->loadPresetFile(); }
    static std::string proposedPresetName(const std::string& trackName) {
        return SamplerHeader::proposedPresetName(trackName);
    }
    void toggleBypass() { header_->toggleBypass(); }
    // Opens a folder in the file manager; the system's unless a test gives another.
    std::function<void(const std::filesystem::path&)> openFolder;

    // ---------------------------------------------------------------- layout
    SamplerPanelLayout layoutNow() const { return layout_; }
    QWidget* sampleColumn() const { return sampleColumn_; }
    SamplerModuleGrid* grid() const { return grid_; }
    ModMatrix* matrix() const { return matrix_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void follow();
    void relayout();
    // A gesture cut short: commit what it previewed under its label, else drop it.
    void settleDraft();
    void dropDraft();
    void endPreview();

    Session& session_;
    Processor processor_;
    Track track_;
    const bool inWindow_;
    std::optional<SamplerPatch> draft_;
    // The device's text when the draft began: a commit over any other text is dropped.
    std::optional<std::string> draftBase_;
    std::optional<QString> pendingLabel_;
    bool previewing_ = false;
    int selectedZone_ = 0;
    std::vector<std::function<void(const SamplerPatch&)>> followers_;

    SamplerHeader* header_ = nullptr;
    QWidget* hairline_ = nullptr;

    QWidget* sampleColumn_ = nullptr;
    SamplerModuleGrid* grid_ = nullptr;
    ModMatrix* matrix_ = nullptr;
    std::optional<std::pair<std::vector<SamplerPatch::Modulation>, unsigned int>> matrixShown_;
    QScrollArea* sideScroll_ = nullptr;
    QScrollArea* stackScroll_ = nullptr;
    SamplerPanelLayout layout_;
    bool placedSideBySide_ = false;
    bool placed_ = false;
};

// The module cards in rows of `columns`, each card as wide as the grid allows and each row as
// tall as its tallest card; 8 points between cards and rows.
class SamplerModuleGrid final : public QWidget {
public:
    explicit SamplerModuleGrid(std::vector<QWidget*> cards, QWidget* parent = nullptr);
    const std::vector<QWidget*>& cards() const { return cards_; }
    void arrange(int columns, double width);
    int columns() const { return columns_; }
    double cardWidth() const { return cardWidth_; }

private:
    std::vector<QWidget*> cards_;
    int columns_ = 1;
    double cardWidth_ = 1;
};

} // namespace quorl::studio
