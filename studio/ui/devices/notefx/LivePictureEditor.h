#pragma once

#include <QLabel>
#include <QMargins>
#include <QString>

#include <optional>

#include <string>
#include <utility>
#include <vector>

#include "studio/ui/devices/kit/StockEditorBase.h"

class QVBoxLayout;

namespace quorl::studio {

class StockHeader;
class StockLiveView;
struct ThemeColors;

// A paragraph of the editors' help: the system font at a design size, wrapping, in `dim`.
class EditorHelpText final : public QLabel {
    Q_OBJECT
public:
    explicit EditorHelpText(const QString& text, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rescale();
};

// The outline the editors with one live picture share: on graphite, the header titled with the
// device (the editor's selectors at its right), the live picture padded 12, the rows of sections,
// then the help paragraph if any. Paddings are design points, applied again when the editor's
// scale changes.
class LivePictureEditor : public StockEditorBase {
    Q_OBJECT
public:
    StockHeader* header() const { return header_; }
    StockLiveView* liveView() const { return live_; }
    EditorHelpText* help() const { return help_; }
    QSize sizeHint() const override;

    // A group of cells spread along one line.
    static QWidget* cells(const std::vector<QWidget*>& controls);
    // Sections side by side in a wrapping row with a spacing of 10.
    static QWidget* row(const std::vector<QWidget*>& sections);

protected:
    LivePictureEditor(QString title, Session& session, std::string processorID, QWidget* parent = nullptr);
    struct Picture {
        QWidget* view = nullptr; // a live view, or a row holding one
        QMargins padding{12, 12, 12, 12};
        double minimumHeight = 64;
        std::optional<double> maximumHeight = 220; // none: it takes all the height there is
    };
    // Lays the parts out once; `rows` come with their paddings (left, top, right, bottom).
    void assemble(Picture live, std::vector<std::pair<QWidget*, QMargins>> rows, const QString& help,
                  std::vector<QWidget*> trailing = {}, bool brand = false, std::optional<QString> tag = std::nullopt);
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rescale();
    StockHeader* header_ = nullptr;
    StockLiveView* live_ = nullptr;
    QWidget* pictureView_ = nullptr;
    EditorHelpText* help_ = nullptr;
    QWidget* liveFrame_ = nullptr;
    Picture picture_;
    QVBoxLayout* body_ = nullptr;
    std::vector<std::pair<QWidget*, QMargins>> padded_;
};

// Whole values of a device's display block: finite values truncated toward zero, anything else
// (a value that is not a number) the fallback.
int displayWhole(float value, int fallback);

} // namespace quorl::studio
