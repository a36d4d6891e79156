#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace quorl::studio {

// The texts of a window shown narrower than they need, as the layout sweep reports them. Main
// thread only.
namespace ClippedTexts {

struct Found {
    std::string where; // the named widgets above it, then its own kind
    QString text;
    int needed = 0; // points
    int given = 0;
    friend bool operator==(const Found&, const Found&) = default;
};

// Every one-line text shown in `window` that its space cuts: labels, push buttons, tool buttons
// with text, check boxes, radio buttons and combo boxes, and the texts its views paint through
// `FittedText` (the window is painted once to see them). A text cut short with "…" on purpose
// fits its space and is not reported. In the order found, each once.
std::vector<Found> find(QWidget& window);

// "CLIPPED scope where: “text” needs N, has M".
std::string line(const std::string& scope, const Found& found);

} // namespace ClippedTexts

} // namespace quorl::studio
