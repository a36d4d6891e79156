#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studio/ui/controls/support/RoundedBars.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/devices/notefx/LivePictureEditor.h"

class QLabel;

namespace quorl::studio {

class StockSection;
struct ThemeColors;

// The vocoder's band levels, one bar per band from the lowest at the left, each jumping up at
// once and falling at most 0.025 of the height per display tick; the band count follows what
// the device last published (24 until then). Polls only while shown. Main thread only.
class VocoderBandsView final : public QWidget, public DisplayTicker::Subscriber {
    Q_OBJECT
public:
    static constexpr std::size_t capacity = 40;
    static constexpr float fall = 0.025f;

    VocoderBandsView(Session& session, std::string processorID, QWidget* parent = nullptr);
    ~VocoderBandsView() override;

    // How the view reads the device's levels; the engine's unless replaced (tests script it).
    void setReader(StockLiveView::Reader reader) { reader_ = std::move(reader); }
    int count() const { return count_; }
    const std::array<float, capacity>& shown() const { return shown_; }
    QString caption() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void displayTick(std::int64_t nowNanoseconds) override;

    struct Bar {
        QRectF track, level;
        double opacity = 0.35;
    };
    // Where the bars go inside `bounds` (pure; design points).
    static std::vector<Bar> bars(const std::array<float, capacity>& shown, int count, const QRectF& bounds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the cached layer was drawn for: the view's size, device pixels per design point,
    // the band count and the theme's colours.
    struct Layer {
        QSize size;
        double pixelsPerPoint = 0;
        int count = 0;
        QRgb surface = 0, well = 0, dim = 0;
        bool operator==(const Layer&) const = default;
    };
    void paintLayers(const ThemeColors& colors, const QRectF& bounds, const std::vector<Bar>& placed, double k);

    Session& session_;
    std::string processorID_;
    StockLiveView::Reader reader_;
    std::vector<float> levels_;
    Layer layerKey_;
    QImage layer_, captionSprite_;
    RoundedBars bars_;
    std::array<float, capacity> shown_{};
    int count_ = 24;
    bool subscribed_ = false;
};

// The built-in vocoder's editor: the voice and carrier selectors, the band meters, a sentence
// saying where voice and carrier come from now, and the sections (Synth only while the synth
// plays the carrier).
class VocoderEditor final : public LivePictureEditor {
    Q_OBJECT
public:
    VocoderEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    std::vector<std::string> keys() const override;

    // Where voice and carrier come from, in plain words, from the selectors and the routing.
    QString routingHint() const;
    VocoderBandsView* bands() const { return bands_; }
    QLabel* hintLabel() const { return hint_; }
    StockSection* synthSection() const { return synth_; }

private:
    void follow();
    VocoderBandsView* bands_ = nullptr;
    QLabel* hint_ = nullptr;
    StockSection* synth_ = nullptr;
};

} // namespace quorl::studio
