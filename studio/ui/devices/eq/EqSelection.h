#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class Preferences;
struct ThemeColors;

// The equaliser's parameter keys: band n (1 to 24, the index + 1) is "band<n>.<suffix>".
namespace EqKeys {
constexpr int bandCount = 24;
std::string band(int index, const char* suffix);
} // namespace EqKeys

// The equaliser's vocabulary, shared by its editor, graph and gestures.
namespace EqVocabulary {
const std::vector<QString>& shapes();
const std::vector<QString>& shapeSymbols();
const std::vector<QString>& slopes();
const std::vector<QString>& places();
// Bell, Low Shelf, High Shelf and Tilt move with their gain.
bool isGainShape(int shape);
// Low Cut and High Cut have a slope.
bool isCutShape(int shape);
// Every shape but Tilt has a Q.
bool hasQ(int shape);
QColor bandColour(const ThemeColors& colours, int index);
// An integer-valued parameter read from its plain value: halves away from zero.
int whole(double value);
} // namespace EqVocabulary

// The equaliser editor's view state: the selected band and the graph's gain range, shared by
// the strip and the graph. The range is remembered under "eq.range" for editors opened later.
// Main thread only.
class EqSelection final : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultRange = 12;
    static constexpr const char* rangeKey = "eq.range";
    static constexpr const char* sweepBandVariable = "QUORL_SWEEP_EQ_BAND";

    explicit EqSelection(Preferences& preferences, QObject* parent = nullptr);

    std::optional<int> band() const { return band_; }
    double range() const { return range_; }
    void setBand(std::optional<int> band);
    // Stores the range every time, also when unchanged. A range that would flatten the axis
    // (not finite, or not above 0) is replaced by the default.
    void setRange(double range);

    // Pure readings of the two stored inputs.
    static double usableRange(std::optional<double> stored);
    static std::optional<int> sweepBand(const QByteArray& text);

signals:
    void bandChanged();
    void rangeChanged();

private:
    Preferences& preferences_;
    std::optional<int> band_;
    double range_ = defaultRange;
};

} // namespace quorl::studio
