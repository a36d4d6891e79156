#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"

#include <QColor>
#include <QWidget>

#include <vector>

namespace quorl::studio {

// Two cycles of an LFO shape; it takes no input.
class LfoPreview final : public QWidget {
public:
    LfoPreview(SamplerPatch::LfoShape shape, QColor color, QWidget* parent = nullptr);
    void setShape(SamplerPatch::LfoShape shape);

    // The N + 1 values from -1 to 1 across the width, N = max(width, 40). Sample and hold comes
    // from a fixed seed, so every call gives the same pattern.
    static std::vector<double> values(SamplerPatch::LfoShape shape, double width);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SamplerPatch::LfoShape shape_;
    QColor color_;
};

} // namespace quorl::studio
