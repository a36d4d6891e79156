#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"
#include "studio/ui/devices/space/SpaceModels.h"

class QPainter;

namespace quorl::studio {

class StockChoice;
class StockControl;
class StockHeader;
class StockKnob;
class StockSection;

// The reverb's decay in three bands, its early reflections and pre-delay, worked out from the
// parameters and drawn anew whenever they change.
class ReverbSpace final : public QWidget {
    Q_OBJECT
public:
    explicit ReverbSpace(StockControl& control, QWidget* parent = nullptr);
    ReverbModel model() const;
    int paints() const { return paints_; }
    QSize sizeHint() const override { return {600, 220}; }
    QSize minimumSizeHint() const override { return {200, 96}; }
    static void draw(QPainter& painter, const ReverbModel& model, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StockControl& control_;
    int paints_ = 0;
};

// The delay's echoes on a left and a right lane over the beat grid. Repaints when the
// parameters change or the tempo it is given differs.
class DelayTaps final : public QWidget {
    Q_OBJECT
public:
    DelayTaps(StockControl& control, double tempo, QWidget* parent = nullptr);
    DelayModel model() const;
    double tempo() const { return tempo_; }
    void setTempo(double tempo);
    int paints() const { return paints_; }
    QSize sizeHint() const override { return {600, 180}; }
    QSize minimumSizeHint() const override { return {200, 96}; }
    static void draw(QPainter& painter, const DelayModel& model, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StockControl& control_;
    double tempo_;
    int paints_ = 0;
};

class ReverbEditor final : public StockEditorBase {
    Q_OBJECT
public:
    ReverbEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    ReverbSpace* space() const { return space_; }
    StockHeader* header() const { return header_; }
    std::vector<std::string> keys() const override;
    QSize sizeHint() const override { return {1240, 480}; }

private:
    StockHeader* header_;
    ReverbSpace* space_;
};

class DelayEditor final : public StockEditorBase {
    Q_OBJECT
public:
    DelayEditor(Session& session, std::string processorID, QWidget* parent = nullptr);
    static const std::vector<QString>& notes() { return DelayModel::notes(); }
    static const std::vector<double>& quarters() { return DelayModel::quarters(); }
    // The tempo of the project's clock at the transport's position.
    double tempoAtPlayhead() const;
    DelayTaps* taps() const { return taps_; }
    StockChoice* noteChoice() const { return note_; }
    StockKnob* timeKnob() const { return time_; }
    std::vector<std::string> keys() const override;
    QSize sizeHint() const override { return {1080, 450}; }

private:
    void followTempo();
    void followSync();
    StockHeader* header_;
    DelayTaps* taps_;
    StockChoice* note_;
    StockKnob* time_;
};

} // namespace quorl::studio
