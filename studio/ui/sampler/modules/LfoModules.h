#pragma once

#include "studio/ui/sampler/SamplerCardHost.h"

#include <QAbstractButton>
#include <QString>
#include <QToolButton>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QMenu;

namespace quorl::studio {

class LfoPreview;

// The rate of an LFO: the Rate knob while it runs free, the synced division's pill otherwise,
// and the sync menu below either.
class RateControl final : public QWidget {
public:
    RateControl(Knob* rate, std::function<void(int)> setSync, QColor tint, QWidget* parent = nullptr);
    void present(int sync, QColor tint);
    std::unique_ptr<QMenu> buildMenu();
    bool showsKnob() const { return !rate_->isHidden(); }
    QString pill() const;
    QToolButton* syncButton() const { return sync_; }

private:
    Knob* rate_;
    QLabel* pill_ = nullptr;
    QToolButton* sync_ = nullptr;
    std::function<void(int)> setSync_;
    int shown_ = -1;
};

// One shape of an LFO card: the shape drawn small, lit while it is the card's shape.
class LfoShapeButton final : public QAbstractButton {
public:
    LfoShapeButton(SamplerPatch::LfoShape shape, QWidget* parent = nullptr);
    void present(bool chosen, QColor tint);
    SamplerPatch::LfoShape shape() const { return shape_; }
    bool chosen() const { return chosen_; }
    QSize sizeHint() const override { return QSize(30, 20); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SamplerPatch::LfoShape shape_;
    bool chosen_ = false;
    QColor tint_;
};

// The LFO card's accessory: "→ " and the destination, a menu of the four destinations.
class LfoTargetMenu final : public QToolButton {
public:
    explicit LfoTargetMenu(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch);
    std::unique_ptr<QMenu> buildMenu();

private:
    SamplerCardHost host_;
};

// The LFO and LFO 2 cards: the shape row, the shape drawn large, and the rate, amount (LFO
// only) and delay.
class LfoModule final : public SamplerCardContent {
public:
    enum class Which { first, second };
    LfoModule(Which which, SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, int zoneIndex) override;
    LfoShapeButton* shapeButton(SamplerPatch::LfoShape shape) const { return shapes_[std::size_t(shape)]; }
    RateControl* rate() const { return rate_; }
    // The LFO card's destination menu; none on LFO 2.
    LfoTargetMenu* accessory() const { return target_; }

private:
    Which which_;
    std::array<LfoShapeButton*, 5> shapes_{};
    LfoPreview* preview_ = nullptr;
    RateControl* rate_ = nullptr;
    LfoTargetMenu* target_ = nullptr;
    SamplerPatch::LfoShape shownShape_ = SamplerPatch::LfoShape::sine;
};

} // namespace quorl::studio
