/*
 * Builds the equaliser's parameter keys and word lists, and holds the selected band and gain range
 * that its views share. Values from outside pass through usableRange() or a bounds check first, so
 * band_ is either empty or a real index, and range_ is finite and above 0. The constructor fills
 * both from the environment and the preferences without a signal; later changes go through the
 * setters, which signal only a real change.
 */
#include "studio/ui/devices/eq/EqSelection.h"

#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeColors.h"

#include <cmath>

namespace quorl::studio {

// The index counts from 0 and the key from 1: band(0, "x") gives "band1.x". The index is not
// checked here.
std::string EqKeys::band(int index, const char* suffix) {
    return "band" + std::to_string(index + 1) + "." + suffix;
}

namespace {

std::vector<QString> localisedList(std::initializer_list<const char*> texts) {
    std::vector<QString> out;
    for (const char* text : texts) out.push_back(QString::fromStdString(localized(text)));
    return out;
}

} // namespace

const std::vector<QString>& EqVocabulary::shapes() {
    static const auto list = localisedList(
        {"Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt"});
    return list;
}

// Runs parallel to shapes(): entry i belongs to shape i, so both lists must keep the same order
// and length.
const std::vector<QString>& EqVocabulary::shapeSymbols() {
    static const std::vector<QString> list{"waveform.path",          "arrow.down.left",        "arrow.up.right",
                                           "arrow.up.right.circle",  "arrow.down.right.circle", "minus.circle",
                                           "circle.circle",          "slash.circle"};
    return list;
}

const std::vector<QString>& EqVocabulary::slopes() {
    static const std::vector<QString> list{"6", "12", "18", "24", "36", "48", "72", "96"};
    return list;
}

const std::vector<QString>& EqVocabulary::places() {
    static const auto list = localisedList({"Stereo", "Mid", "Side", "Left", "Right"});
    return list;
}

bool EqVocabulary::isGainShape(int shape) { return shape == 0 || shape == 1 || shape == 2 || shape == 7; }
bool EqVocabulary::isCutShape(int shape) { return shape == 3 || shape == 4; }
bool EqVocabulary::hasQ(int shape) { return shape != 7; }

QColor EqVocabulary::bandColour(const ThemeColors& colours, int index) { return colours.trackColor(index); }

// 2.5 gives 3 and -2.5 gives -3. NaN and infinity give 0, since lround has no defined result for
// them.
int EqVocabulary::whole(double value) { return std::isfinite(value) ? int(std::lround(value)) : 0; }

EqSelection::EqSelection(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences),
      band_(sweepBand(qgetenv(sweepBandVariable))), range_(usableRange(preferences.number(rangeKey))) {}

double EqSelection::usableRange(std::optional<double> stored) {
    // Any finite range above 0 works (the axis divides by it); anything else is the default.
    if (!stored || !std::isfinite(*stored) || !(*stored > 0)) return defaultRange;
    return *stored;
}

// Accepts one optional sign and one to six digits, few enough that toInt() cannot overflow. "+5"
// gives 5 and "-0" gives 0, while "24", "-1" and "5a" give none.
std::optional<int> EqSelection::sweepBand(const QByteArray& text) {
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-')) start = 1;
    if (start >= text.size() || text.size() - start > 6) return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int value = text.mid(start).toInt() * (text[0] == '-' ? -1 : 1);
    // An index no band has is ignored rather than clamped onto a band the user did not name.
    if (value < 0 || value >= EqKeys::bandCount) return std::nullopt;
    return value;
}

void EqSelection::setBand(std::optional<int> band) {
    if (band && (*band < 0 || *band >= EqKeys::bandCount)) band.reset();
    if (band == band_) return;
    band_ = band;
    emit bandChanged();
}

void EqSelection::setRange(double range) {
    range = usableRange(range);
    preferences_.set(rangeKey, range);
    const bool changed = range != range_;
    range_ = range;
    if (changed) emit rangeChanged();
}

} // namespace quorl::studio
