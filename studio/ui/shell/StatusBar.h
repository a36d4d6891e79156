#pragma once

#include <QPointer>
#include <QWidget>

#include "studio/ui/shell/WindowRules.h"

class QLabel;

namespace quorl::studio {

class ConnectionsButton;
class DSPReadout;
class InfoStripView;
class Session;

// The 24-point strip along the bottom of the studio window: audio state, load readout, the
// recording input and the selection summary, dropping detail in two steps as the window
// narrows; the info strip with the hints of the editor in use in what is left; the API badge.
class StatusBar final : public QWidget {
    Q_OBJECT
public:
    using Detail = StatusDetail;
    explicit StatusBar(Session& session, QWidget* parent = nullptr);

    Detail detail() const { return detail_; }
    // The left-hand group's natural width at a level.
    double statusWidth(Detail detail) const;
    std::vector<Hint> hints() const;
    QString selectionSummary() const;
    InfoStripView* infoStrip() const { return strip_; }
    ConnectionsButton* badge() const { return badge_; }
    DSPReadout* dspReadout() const { return dsp_; }
    QLabel* audioLabel() const { return audioText_; }
    QLabel* inputLabel() const { return inputName_; }
    QWidget* inputItem() const { return input_; }
    QLabel* selectionLabel() const { return selection_; }
    QWidget* audioItem() const { return audio_; }
    QColor audioDotColor() const;
    QColor micColor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void attachBadge();
    void place();
    Session& session_;
    Detail detail_ = Detail::full;
    QWidget* audio_;
    QWidget* audioDot_;
    QLabel* audioText_;
    QWidget* dspSeparator_;
    DSPReadout* dsp_;
    QWidget* inputSeparator_;
    QWidget* input_;
    QLabel* mic_;
    QLabel* inputName_;
    QWidget* selectionSeparator_;
    QLabel* selection_;
    InfoStripView* strip_;
    QWidget* badgeSeparator_ = nullptr;
    ConnectionsButton* badge_ = nullptr;
    bool placing_ = false;
};

} // namespace quorl::studio
