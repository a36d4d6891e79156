#pragma once

#include "studio/ui/sampler/SamplerCardHost.h"

#include <QString>
#include <QToolButton>

#include <memory>

class QMenu;

namespace quorl::studio {

class EnvelopeEditor;
class FilterCurve;

// The Amp card: the amp envelope, velocity to level and the output level.
class AmpModule final : public SamplerCardContent {
public:
    explicit AmpModule(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, int zoneIndex) override;
    EnvelopeEditor* envelope() const { return envelope_; }

private:
    EnvelopeEditor* envelope_ = nullptr;
};

// The Filter card's accessory: the filter type's title, a menu of the six types.
class FilterTypeMenu final : public QToolButton {
public:
    explicit FilterTypeMenu(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch);
    std::unique_ptr<QMenu> buildMenu();
    static QString title(SamplerPatch::FilterType type);

private:
    void describe();

    SamplerCardHost host_;
    SamplerPatch::FilterType shown_ = SamplerPatch::FilterType::off;
};

// The Filter card: the response curve and the cutoff, resonance and key tracking knobs, the
// knobs inert while the filter is off.
class FilterModule final : public SamplerCardContent {
public:
    explicit FilterModule(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, int zoneIndex) override;
    FilterCurve* curve() const { return curve_; }
    QWidget* knobRow() const { return knobs_; }
    FilterTypeMenu* accessory() const { return type_; }

private:
    FilterCurve* curve_ = nullptr;
    QWidget* knobs_ = nullptr;
    FilterTypeMenu* type_ = nullptr;
};

} // namespace quorl::studio
