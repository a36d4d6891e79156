#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/model/session/Session.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/controls/knob/KnobTaper.h"

class QLabel;
class QMenu;
class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace quorl::studio {

class ChipButton;
class KitMenuButton;
class Knob;
class PadCell;
class PadKnob;
class Session;
class ToolButton;
class WaveformPyramid;
struct ProjectState;
struct Processor;
struct SourceDrag;
struct Track;

// The editor of a sampler whose patch is a drum kit: a header with the pad count, the
// trackpad toggle and the bank menu; a 4 × 4 grid of pads, pad 1 at the bottom left; and beside
// it the selected pad's toolbar, waveform and cards. Edits go into a private draft that the
// engine plays at once, and the end of a gesture commits the draft as one "Pad n: …" step.
// The panel follows its device by id, so it always reads the newest project state. Main thread.
class DrumKitPanel final : public QWidget {
    Q_OBJECT
public:
    using Playhead = Devices::SamplerPlayhead;
    // The engine's playheads of a track's sampler; the engine's own unless a test gives one.
    using Playheads = std::function<std::vector<Playhead>(const std::string& trackID)>;
    using ZoneChange = std::function<void(SamplerPatch::Zone&)>;
    using SoundChange = std::function<void(SamplerPatch::OwnSound&)>;

    static constexpr int padCount = 16;
    static constexpr int baseNote = 36;

    DrumKitPanel(Session& session, std::string processorID, std::string trackID, bool inWindow,
                 QWidget* parent = nullptr);
    ~DrumKitPanel() override;

    Session& session;
    const std::string processorID;
    const std::string trackID;
    const bool inWindow;

    // ---------------------------------------------------------------- the patch
    const Processor* processor() const;
    const Track* track() const;
    // The stored patch (the default patch when there is none or it does not read).
    const SamplerPatch& committed() const;
    // The draft while one is pending, else the stored patch: what the panel shows.
    const SamplerPatch& current() const;
    const std::optional<SamplerPatch>& draft() const { return draft_; }
    int selected() const { return selected_; }
    void setSelected(int pad);
    // The selected pad's zone index in the shown patch.
    std::optional<std::size_t> zoneIndex() const;

    // Writes an edit of the selected pad's zone into the draft and plays it; nothing without a
    // zone.
    void preview(const ZoneChange& change);
    // The same for the zone's own sound, which a pad without one first receives as the default.
    void ownSound(const SoundChange& change);
    // Commits the draft as "Pad n: " + what; nothing without a draft.
    void commit(const std::string& what);
    // A source's peaks once they are read; none for a source the project does not hold.
    std::shared_ptr<WaveformPyramid> pyramid(const std::string& sourceID) const;

    // The own sound a pad edits when its zone has none: one-shot, filter off.
    static SamplerPatch::OwnSound defaultOwnSound();

    // ---------------------------------------------------------------- sounding pads
    void setPlayheads(Playheads playheads) { playheads_ = std::move(playheads); }
    std::set<int> soundingPads() const;
    // Pitches 36-51 held on the computer keyboard, and the playheads above level 0.05 of the
    // patch's zones, as pads.
    static std::set<int> soundingPads(const std::set<int>& pitches, const std::vector<Playhead>& playheads,
                                      const SamplerPatch& patch);
    // One grid frame: reads the sounding pads once and relights the cells whose light changed;
    // how many changed.
    int tick();
    // Whether the 30 Hz frames run: from show to hide.
    bool animating() const;

    // ---------------------------------------------------------------- header
    QString countText() const;
    QString bankTitle() const;
    // "Pads 1–4" … for a trackpad of `count` pads.
    static std::vector<QString> bankItems(int count);
    static bool inBank(int pad, int count, std::int64_t bank);
    void chooseBank(int bank);
    void pressTrackpadToggle();
    KitMenuButton* bankButton() const { return bankButton_; }
    ChipButton* trackpadToggle() const { return trackpadToggle_; }
    ToolButton* windowButton() const { return windowButton_; }

    // ---------------------------------------------------------------- grid and editor
    PadCell* cell(int pad) const { return pad >= 0 && pad < padCount ? cells_[std::size_t(pad)] : nullptr; }
    QWidget* grid() const { return grid_; }
    QWidget* editor() const { return editor_; }
    // The name shown for a zone's sound: its file's name without extension, or "Missing audio".
    static QString soundName(const ProjectState& state, const SamplerPatch::Zone& zone);
    QString emptyTitle() const;
    bool showsEmptyPad() const;
    // Where the selected pad's waveform goes.
    QWidget* waveformHost() const { return waveformHost_; }
    QScrollArea* cardScroll() const { return cardScroll_; }

    // ---------------------------------------------------------------- the pad's toolbar and cards
    // Built once for the pad editor; the values they show follow the shown zone and own sound.
    QWidget* padToolbar(const SamplerPatch::Zone& zone, const SamplerPatch::OwnSound& sound);
    QWidget* soundCard(const SamplerPatch::Zone& zone, const SamplerPatch::OwnSound& sound);
    QWidget* envelopeCard(const SamplerPatch::OwnSound& sound);
    QWidget* filterCard(const SamplerPatch::OwnSound& sound);
    // One captioned knob, bipolar when its range spans 0; its value text is `format` of `unit`.
    PadKnob* knob(const QString& title, double value, KnobRange range, double defaultValue, const std::string& unit,
                  KnobTaper taper, std::function<void(double)> change, std::function<void()> commit);
    // One on/off chip whose hover text is `help`.
    ChipButton* toggle(const QString& title, bool on, const QString& help, std::function<void()> action);
    // A knob's value text, without the locale: "18.0 kHz", "250 ms", "+0.0 st", "L50", "C".
    static std::string format(double value, const std::string& unit);
    // The filter types the chips offer, in order, and a chip's title.
    static std::vector<SamplerPatch::FilterType> filterChips();
    static QString chipTitle(SamplerPatch::FilterType type);
    // "No Choke", then "Choke Group 1" … "Choke Group 8"; the menu's title for a group.
    static std::vector<QString> chokeItems();
    static QString chokeTitle(int group);
    void chooseChoke(int group);
    PadKnob* padKnob(const QString& caption) const;
    ChipButton* chip(const QString& title) const;
    KitMenuButton* chokeButton() const { return chokeButton_; }
    QWidget* filterKnobs() const { return filterKnobs_; }

    // What the pad's waveform hands back: an edited zone (previewed), a dropped file, a dropped
    // source. `adds` asks for a free pad rather than the selected one.
    void waveformChange(const SamplerPatch::Zone& zone);
    void waveformDropFile(const std::string& path, bool adds);
    void waveformDropSource(const SourceDrag& drag);
    std::vector<Playhead> padPlayheads() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildEditor();
    QWidget* buildCards();
    void refresh();
    void refreshHeader();
    void refreshCells();
    void refreshEditor();
    void refreshWindowButton();
    void placeCards();

    std::optional<SamplerPatch> draft_;
    int selected_ = 0;
    Playheads playheads_;
    mutable std::string cachedText_;
    mutable bool cached_ = false;
    mutable SamplerPatch cachedPatch_;
    // The pyramids given the engine's finer peaks, by source id.
    mutable std::map<std::string, std::weak_ptr<WaveformPyramid>> detailed_;

    std::array<PadCell*, padCount> cells_{};
    QWidget* grid_ = nullptr;
    QWidget* editor_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* trackName_ = nullptr;
    QLabel* count_ = nullptr;
    ChipButton* trackpadToggle_ = nullptr;
    KitMenuButton* bankButton_ = nullptr;
    ToolButton* windowButton_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    std::optional<bool> windowShown_;
    QLabel* emptyTitle_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* waveformHost_ = nullptr;
    QScrollArea* cardScroll_ = nullptr;
    QWidget* cardStrip_ = nullptr;
    std::vector<QWidget*> cards_;
    // Pushes the shown zone and own sound into the built controls, while `owner` lives.
    struct Pusher {
        QPointer<QWidget> owner;
        std::function<void(const SamplerPatch::Zone&, const SamplerPatch::OwnSound&)> push;
    };
    std::vector<Pusher> pushers_;
    void rebuildCardsForTint();
    QTimer* frames_ = nullptr;
    KitMenuButton* chokeButton_ = nullptr;
    QWidget* filterKnobs_ = nullptr;
    std::vector<QPointer<PadKnob>> knobs_;
    std::vector<QPointer<ChipButton>> chips_;
};

// A knob of the pad's cards: the knob, its caption and its value text in a column 62 wide.
class PadKnob final : public QWidget {
    Q_OBJECT
public:
    PadKnob(Knob* knob, const QString& caption, std::string unit, QWidget* parent = nullptr);
    Knob* knob() const { return knob_; }
    QString caption() const;
    QString valueText() const;
    void setValue(double value);

private:
    Knob* knob_;
    QLabel* caption_;
    QLabel* value_;
    std::string unit_;
};

// The capsule (or rounded) button of the drum kit: the trackpad toggle, the pad toolbar's
// chips and the filter type chips. Filled with the accent while on; a click runs its action.
class ChipButton final : public QAbstractButton {
    Q_OBJECT
public:
    ChipButton(QString title, bool on, double height, double radius, double points, std::function<void()> action,
               QWidget* parent = nullptr);
    const QString title;
    bool on() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override;
    double fixedWidth = 0; // 0: as wide as the title and padding

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    double height_, radius_, points_;
    std::function<void()> action_;
};

// A borderless menu button: its title in one tint, and a menu built from `items` each time it
// opens, popped up (never run in a loop of its own) below the button.
class KitMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    using Items = std::function<std::vector<std::pair<QString, bool>>()>; // title, checked
    KitMenuButton(double points, Items items, std::function<void(std::size_t)> choose, QWidget* parent = nullptr);
    void setTint(QColor tint);
    QSize sizeHint() const override;
    // Builds the menu and pops it up; the menu goes when it closes.
    QMenu* openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double points_;
    Items items_;
    std::function<void(std::size_t)> choose_;
    QColor tint_;
};

} // namespace quorl::studio
