#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"

class QGraphicsOpacityEffect;
class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace quorl::studio {

class EnvelopeShape;
class Explained;
class FitLayout;
class MavilAmountBar;
class MavilClassicScopeView;
class StockCellsLayout;
class StockHeader;
class StockKnob;
class StockSection;
class StockSegments;

// A single line of text painted at a design size in a palette colour, optionally a fixed width.
class MavilClassicText final : public QWidget {
    Q_OBJECT
public:
    enum class Colour { silver, dim };
    MavilClassicText(QString text, double points, QFont::Weight weight, bool monospaced, Colour colour,
                     std::optional<double> width = std::nullopt, Qt::Alignment alignment = Qt::AlignLeft,
                     QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QFont font() const;
    QString text_;
    double points_;
    QFont::Weight weight_;
    bool monospaced_;
    Colour colour_;
    std::optional<double> width_;
    Qt::Alignment alignment_;
};

// A borderless pop-up of names (and symbols) showing the chosen one. Choosing an item calls
// `choose` with its index even when it is the current one; for assistive technology it is a
// menu with a label, the chosen name as value, a hint and the same items.
class MavilMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    MavilMenuButton(std::vector<QString> names, std::vector<QString> symbols, double points, QFont::Weight weight,
                    std::optional<double> width, std::function<void(int)> choose, QWidget* parent = nullptr);
    const std::vector<QString>& names() const { return names_; }
    int selected() const { return selected_; }
    QString selectedName() const;
    // Shows item `index` as chosen and describes the menu again when anything changed.
    void present(int index, const QString& label, const QString& hint);
    void choose(int index);
    void openMenu();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    std::vector<QString> names_, symbols_;
    double points_;
    QFont::Weight weight_;
    std::optional<double> width_;
    std::function<void(int)> choose_;
    int selected_ = -1;
    QString label_, hint_;
    Explained* explained_ = nullptr;
};

// A tab of the classic editor: the title on a capsule, accent while chosen.
class MavilTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    MavilTabButton(QString title, QWidget* parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    bool chosen_ = false;
};

// An oscillator's letter in a circle: accent while the oscillator is on.
class MavilPowerButton final : public QAbstractButton {
    Q_OBJECT
public:
    MavilPowerButton(QString letter, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    const QString& hoverText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString letter_;
    bool on_ = false;
    Explained* explained_ = nullptr;
};

// One oscillator's card: power, engine menu, FM ratio, octave and the knobs the engine uses.
class MavilOscillatorCard final : public QWidget {
    Q_OBJECT
public:
    MavilOscillatorCard(StockControl& control, int index, QWidget* parent = nullptr);
    int index() const { return index_; }
    int engine() const { return engine_; }
    bool isOn() const { return on_; }
    double opacity() const { return on_ ? 1.0 : 0.55; }
    MavilPowerButton* power() const { return power_; }
    MavilMenuButton* engineMenu() const { return engineMenu_; }
    MavilClassicText* ratio() const { return ratio_; }
    QLabel* help() const { return help_; }
    StockKnob* shapeKnob() const { return shape_; }
    StockKnob* warpKnob() const { return warp_; }
    // The knobs of the second row, in order: choir, detune, spread, pan.
    const std::array<StockKnob*, 4>& secondRow() const { return second_; }
    void reread();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rescale();
    StockKnob* replaced(StockKnob* knob, StockCellsLayout* row, const std::string& key, const QString& title);
    StockControl& control_;
    int index_;
    std::string prefix_;
    int engine_ = -1;
    bool on_ = false;
    MavilPowerButton* power_ = nullptr;
    MavilMenuButton* engineMenu_ = nullptr;
    MavilClassicText* ratio_ = nullptr;
    StockCellsLayout* first_ = nullptr;
    StockCellsLayout* secondLayout_ = nullptr;
    StockKnob* shape_ = nullptr;
    StockKnob* warp_ = nullptr;
    std::array<StockKnob*, 4> second_{};
    QLabel* help_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
};

// One slot of the modulation matrix: number, source, arrow, destination, amount bar and text.
class MavilMatrixRow final : public QWidget {
    Q_OBJECT
public:
    MavilMatrixRow(StockControl& control, int slot, QWidget* parent = nullptr);
    int slot() const { return slot_; }
    MavilMenuButton* source() const { return source_; }
    MavilMenuButton* destination() const { return destination_; }
    MavilAmountBar* amountBar() const { return bar_; }
    MavilClassicText* amountText() const { return amount_; }
    double opacity() const { return dimmed_ ? 0.55 : 1.0; }
    void reread();
    // "%+.0f" of the amount, without a signed zero: 0 → "+0", −100 → "-100", 37.4 → "+37".
    static QString amountText(double amount);

private:
    StockControl& control_;
    int slot_;
    std::string prefix_;
    MavilMenuButton* source_ = nullptr;
    MavilMenuButton* destination_ = nullptr;
    MavilAmountBar* bar_ = nullptr;
    MavilClassicText* amount_ = nullptr;
    bool dimmed_ = false;
    QGraphicsOpacityEffect* fade_ = nullptr;
};

// The editor of the classic synthesiser ("stock:instrument:mavil-classic"): the header with
// voice mode, arpeggiator and volume; the output scope beside (or above) the Seed section; the
// three oscillator cards; four tabs and the chosen tab's page. It is a view over the device's
// parameters through its one `StockControl` and keeps nothing of the sound; the chosen tab is
// the user default "mavil.tab", shared by every classic editor and followed live. Main thread.
class MavilEditor final : public StockEditorBase {
    Q_OBJECT
public:
    static const std::array<QString, 4>& tabTitles();
    static const std::vector<QString>& engines();
    static const std::vector<QString>& engineSymbols();
    static constexpr std::array<double, 15> fmRatios{0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 7, 8, 9, 11, 14};
    // The FM ratio that a "shape" value selects: entry ⌊shape / 100 × 14.999⌋, held to the table.
    static double fmRatio(double shape);
    // The ratio as the readout shows it, in the user's locale.
    static QString fmRatioText(double shape);
    static const std::vector<QString>& syncNames();
    static const std::vector<QString>& sources();
    static const std::vector<QString>& destinations();

    MavilEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    ~MavilEditor() override;

    // The stored tab (any whole number) and the page it shows (Shade for one outside 0 … 3).
    std::int64_t tab() const { return tab_; }
    int page() const { return tab_ >= 0 && tab_ <= 3 ? int(tab_) : 0; }
    void chooseTab(int index);

    std::vector<std::string> keys() const override;
    StockHeader* header() const { return header_; }
    MavilClassicScopeView* scope() const { return scope_; }
    StockSection* seedSection() const { return seed_; }
    FitLayout* fit() const { return fit_; }
    const std::array<MavilOscillatorCard*, 3>& cards() const { return cards_; }
    const std::array<MavilTabButton*, 4>& tabButtons() const { return tabButtons_; }
    const std::array<QWidget*, 4>& pages() const { return pages_; }

    // The parts of the editor, each over the editor's binding.
    static std::vector<QWidget*> header(StockControl& control);
    static StockSection* seed(StockControl& control);
    static MavilOscillatorCard* oscillator(StockControl& control, int index);
    static std::vector<QWidget*> shade(StockControl& control);
    static std::vector<QWidget*> bloom(StockControl& control);
    static StockSection* envelope(StockControl& control, const std::string& prefix, const QString& title);
    static std::vector<QWidget*> modulation(StockControl& control);
    static MavilMatrixRow* matrixRow(StockControl& control, int slot);
    static std::vector<QWidget*> arpAndEffects(StockControl& control);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* tabs();
    void readTab();
    void showTab();
    void rescale();

    std::int64_t tab_ = 0;
    StockHeader* header_ = nullptr;
    MavilClassicScopeView* scope_ = nullptr;
    StockSection* seed_ = nullptr;
    FitLayout* fit_ = nullptr;
    std::array<MavilOscillatorCard*, 3> cards_{};
    std::array<MavilTabButton*, 4> tabButtons_{};
    std::array<QWidget*, 4> pages_{};
    std::vector<std::pair<QLayout*, QMargins>> padded_;
};

} // namespace quorl::studio
