#pragma once

#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilFlow.h"

namespace quorl::studio {

// A page of titled columns in the wrapping flow, 12 × z apart and 10 × z above and below.
class MavilColumnsPage : public QWidget {
    Q_OBJECT
public:
    MavilColumnsPage(MavilContext& context, QWidget* parent);
    const std::vector<MavilColumn*>& columns() const { return columns_; }

protected:
    void add(MavilColumn* column);
    MavilContext& context_;

private:
    MavilFlow* flow_;
    std::vector<MavilColumn*> columns_;
};

// One modulation slot: its number, source, destination and amount; dimmed without a source.
class MavilSlot final : public QWidget {
    Q_OBJECT
public:
    MavilSlot(MavilContext& context, ParamWatch* watch, int number, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    double opacity() const;
    MavilChoice* source() const { return source_; }
    MavilChoice* destination() const { return destination_; }
    MavilField* amount() const { return amount_; }
    const int number;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void follow();
    MavilContext& context_;
    MavilChoice* source_;
    MavilChoice* destination_;
    MavilField* amount_;
};

// Sixteen slots in two stacks of eight, three LFOs and two modulation envelopes.
class MavilModulationPage final : public MavilColumnsPage {
    Q_OBJECT
public:
    MavilModulationPage(MavilContext& context, ParamWatch* watch, std::vector<std::string> macroNames,
                        QWidget* parent = nullptr);
    // Slot n, 1 to 16.
    MavilSlot* slot(int n) const { return slots_[std::size_t(n - 1)]; }
    const std::vector<std::string>& macroNames() const { return macroNames_; }

private:
    std::vector<std::string> macroNames_;
    std::array<MavilSlot*, 16> slots_{};
};

// The resonant body, the two filters (a filter that is off is dimmed) and their routing.
class MavilBodyPage final : public MavilColumnsPage {
    Q_OBJECT
public:
    MavilBodyPage(MavilContext& context, ParamWatch* watch, QWidget* parent = nullptr);
    // Filter 1 or 2's column and the opacity it is drawn at.
    MavilColumn* filter(int n) const { return columns()[std::size_t(n)]; }
    double filterOpacity(int n) const;

private:
    void follow(int n);
};

// Ensemble and glow, the trails, the halo and the output.
class MavilEffectsPage final : public MavilColumnsPage {
    Q_OBJECT
public:
    MavilEffectsPage(MavilContext& context, ParamWatch* watch, QWidget* parent = nullptr);
};

// Voices, expression and the arpeggiator.
class MavilVoicePage final : public MavilColumnsPage {
    Q_OBJECT
public:
    MavilVoicePage(MavilContext& context, ParamWatch* watch, QWidget* parent = nullptr);
};

// A caption that wraps to its column's least width.
class MavilCaption final : public QWidget {
    Q_OBJECT
public:
    MavilCaption(MavilContext& context, QString text, double width, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString text;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MavilContext& context_;
    double width_;
};

} // namespace quorl::studio
