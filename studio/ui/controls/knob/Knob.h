#pragma once

#include "studio/ui/controls/drag/DragSurface.h"
#include "studio/ui/controls/knob/KnobTaper.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quorl::studio {

class Explained;

// The general rotary control of one continuous parameter: a dial with a value arc and a
// pointer, and the title under it (the value while dragging). It holds no value: each new
// value of a gesture goes to `change` (the caller previews and passes it back as `value`),
// and `commit` runs once when the gesture ends.
class Knob final : public QWidget {
    Q_OBJECT
public:
    using Taper = KnobTaper;
    using Range = KnobRange;
    using Format = std::function<std::string(double)>;

    Knob(QString title, double value, Range range, double defaultValue, Taper taper, bool bipolar, QColor tint,
         double size, Format format, std::function<void(double)> change, std::function<void()> commit,
         std::optional<QString> spokenName = std::nullopt, std::optional<QString> about = std::nullopt,
         QWidget* parent = nullptr);

    // The mappings of this knob's range and taper.
    double travel(double value) const { return knobTravel(value, range_, taper_); }
    double valueAtTravel(double travel) const { return knobValueAtTravel(travel, range_, taper_); }
    QString tooltip() const;

    double value() const { return value_; }
    void setValue(double value);
    const QString& title() const { return title_; }
    const std::optional<QString>& spokenName() const { return spokenName_; }
    const std::optional<QString>& about() const { return about_; }
    Range range() const { return range_; }
    double defaultValue() const { return defaultValue_; }
    Taper taper() const { return taper_; }
    bool bipolar() const { return bipolar_; }
    QColor tint() const { return tint_; }
    double size() const { return size_; }
    std::string format(double value) const { return format_ ? format_(value) : std::string(); }
    std::optional<double> startTravel() const { return gesture_.startTravel; }
    bool dragging() const { return gesture_.dragging; }
    void setChange(std::function<void(double)> change) { change_ = std::move(change); }
    void setCommit(std::function<void()> commit) { commit_ = std::move(commit); }

    // Sets the travel, as assistive technology does: one change, then the commit.
    void setTravel(double travel);

    DragSurface::SurfaceView* surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drag(DragSurface::Phase phase, QSizeF travel, Modifiers modifiers);
    void refreshTexts();

    QString title_;
    double value_;
    Range range_;
    double defaultValue_;
    Taper taper_;
    bool bipolar_;
    QColor tint_;
    double size_;
    Format format_;
    std::function<void(double)> change_;
    std::function<void()> commit_;
    std::optional<QString> spokenName_, about_;
    KnobGesture gesture_;
    DragSurface::SurfaceView* surface_;
    Explained* reporter_ = nullptr;
};

} // namespace quorl::studio
