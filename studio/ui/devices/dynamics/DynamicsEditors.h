#pragma once

#include <QImage>

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"

class QLabel;
class QPainter;

namespace quorl::studio {

class StockHeader;
class StockLiveView;
class StockSection;

// The geometry of the compressor's transfer curve: input level on x and output on y, both
// -60 to 0 dB, inside the rectangle inset by 14.
struct TransferGeometry {
    QRectF plot;
    std::vector<double> gridX, gridY; // at -60, -48, ..., 0 dB
    double thresholdX = 0;
    std::vector<QPointF> curve; // inputs -60 to 0 dB every 0.5 dB
    std::optional<QPointF> live;
};

// The transfer picture's still part (grid, diagonal, threshold and curve) as last drawn, with
// what it was drawn for: the plot's place in device pixels and the theme's colours.
struct TransferLayer {
    QImage image;
    QRectF rect;
    double pixelsPerPoint = 0;
    QRgb hairline = 0, accent = 0;
    bool dark = true;
};

// The built-in compressor's editor: the character in the header, the transfer curve with the
// live signal point, the reduction history and the meters, then its four sections.
class CompressorEditor final : public StockEditorBase {
    Q_OBJECT
public:
    CompressorEditor(Session& session, std::string processorID, QWidget* parent = nullptr);

    static const std::vector<QString>& characters();
    // The knee the device applies: at least 10 dB for Opto, 6 for Glue.
    static double effectiveKnee(int character, double knee);
    // The static gain law: the output level in dB of an input level.
    static double output(double input, double threshold, double ratio, double knee);
    static TransferGeometry transferGeometry(const std::vector<float>& values, const QRectF& rect, double threshold,
                                             double ratio, double knee);
    // Draws the curve and the live point. With a layer, the still part is drawn into it once
    // and blitted while the rect, the scale and the colours stay (the caller keeps one layer per
    // threshold, ratio and knee).
    static void transfer(QPainter& painter, const std::vector<float>& values, const QRectF& rect, double threshold,
                         double ratio, double knee, TransferLayer* layer = nullptr);

    StockHeader* header() const { return header_; }
    StockLiveView* transferView() const { return transfer_; }
    StockLiveView* reductionView() const { return reduction_; }
    StockLiveView* metersView() const { return meters_; }
    const std::vector<StockSection*>& sections() const { return sections_; }
    // The threshold, ratio and knee the curve draws with now.
    double threshold() const { return threshold_; }
    double ratio() const { return ratio_; }
    double knee() const { return knee_; }
    std::vector<std::string> keys() const override;
    QSize sizeHint() const override { return {1120, 500}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reread();
    StockHeader* header_;
    StockLiveView* transfer_;
    StockLiveView* reduction_;
    StockLiveView* meters_;
    std::vector<StockSection*> sections_;
    // Not a number until the first reading, so the curve is always given its drawing once.
    double threshold_ = std::nan(""), ratio_ = 1, knee_ = 0;
};

// The built-in limiter's editor: the style in the header, the reduction history beside the
// meters, three sections and the note that states the ceiling.
class LimiterEditor final : public StockEditorBase {
    Q_OBJECT
public:
    LimiterEditor(Session& session, std::string processorID, QWidget* parent = nullptr);

    static QString note(double ceiling);
    StockHeader* header() const { return header_; }
    StockLiveView* reductionView() const { return reduction_; }
    StockLiveView* metersView() const { return meters_; }
    const std::vector<StockSection*>& sections() const { return sections_; }
    QLabel* noteLabel() const { return note_; }
    std::vector<std::string> keys() const override;
    QSize sizeHint() const override { return {900, 470}; }

private:
    StockHeader* header_;
    StockLiveView* reduction_;
    StockLiveView* meters_;
    std::vector<StockSection*> sections_;
    QLabel* note_;
};

} // namespace quorl::studio
