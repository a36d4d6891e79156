/*
 * Turns a panel width into a side-by-side or stacked arrangement with a column count and card
 * widths, and splits a number of cards into grid rows. The steps are clamped, so a zero, negative
 * or non-finite width still ends in one column and a card 1 wide.
 */
#include "studio/ui/sampler/SamplerPanelLayout.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace sampler_layout_detail {

// One spacing is added because n cards need only n − 1 gaps: 508 gives (508 + 8) / 258 = 2
// columns, 507 still gives 1.
int columnsFor(double room) {
    // Truncated toward zero, then held to 1…4: a narrow panel still shows one column.
    const double count = std::trunc((room + SamplerPanelLayout::cardSpacing) / SamplerPanelLayout::columnPitch);
    return static_cast<int>(std::clamp(count, 1.0, 4.0));
}

} // namespace sampler_layout_detail

double SamplerPanelLayout::cardWidthFor(double width, int columns) {
    const int n = std::max(columns, 1);
    return std::max((width - cardSpacing * (n - 1)) / n, 1.0);
}

SamplerPanelLayout SamplerPanelLayout::compute(double width) {
    const double w = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    SamplerPanelLayout layout;
    const double sample = std::max(0.4 * w, 380.0);
    // At 918 the sample column takes its 380 minimum and exactly 508 is left, so 918 is the
    // narrowest side-by-side width.
    const double room = w - 20 - 10 - sample;
    layout.sideBySide = room >= threshold;
    if (layout.sideBySide) {
        layout.moduleWidth = std::min(room, maximumModuleWidth);
        layout.columns = sampler_layout_detail::columnsFor(layout.moduleWidth);
        // Width the capped card area cannot use goes to the sample column: at 2000 the cards take
        // 1024 and it gets 956.
        layout.sampleColumnWidth = w - layout.moduleWidth - 20;
    } else {
        layout.moduleWidth = std::max(w - 20, 0.0);
        layout.columns = sampler_layout_detail::columnsFor(w - 20);
        layout.sampleColumnWidth = layout.moduleWidth;
    }
    layout.cardWidth = cardWidthFor(layout.moduleWidth, layout.columns);
    return layout;
}

std::vector<std::size_t> SamplerPanelLayout::rows(std::size_t cards, int columns) {
    const std::size_t n = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::size_t> out;
    for (std::size_t left = cards; left > 0; left -= std::min(left, n)) out.push_back(std::min(left, n));
    return out;
}

} // namespace quorl::studio
