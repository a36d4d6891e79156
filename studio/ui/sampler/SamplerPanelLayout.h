#pragma once

#include <cstddef>
#include <vector>

namespace quorl::studio {

// The sampler panel's arithmetic from the width it is given, without widgets. The sample column
// wants 0.4 of the width and at least 380 points; the cards stand beside it when what is left
// (after 20 points of padding and 10 of spacing) is at least 508, else below it in one scroll
// area. The card area is at most 1024 wide; 258 points per column, from 1 to 4 columns, 8
// between cards.
struct SamplerPanelLayout {
    bool sideBySide = false;
    int columns = 1;
    double cardWidth = 1;
    // The width of the card grid; beside the sample column its scroll area is 10 wider.
    double moduleWidth = 0;
    // Beside the cards: the column with its 10-point leading padding (W − M − 20). Stacked: the
    // column's own width (W − 20), 250 points tall.
    double sampleColumnWidth = 0;

    static constexpr double threshold = 508;
    static constexpr double columnPitch = 258;
    static constexpr double cardSpacing = 8;
    static constexpr double maximumModuleWidth = 1024;
    static constexpr double stackedSampleHeight = 250;

    // A width that is not a finite number counts as 0.
    static SamplerPanelLayout compute(double width);
    // The card width of a grid `width` wide in `columns` columns: never below 1.
    static double cardWidthFor(double width, int columns);
    // How many cards each row holds: rows of `columns`, the rest in the last.
    static std::vector<std::size_t> rows(std::size_t cards, int columns);
};

} // namespace quorl::studio
