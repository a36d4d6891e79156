#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;
class QRectF;
class QWidget;

namespace quorl::studio {

class Session;
class StockControl;

// The synthesiser editor's fixed dark palette, the same under every system appearance.
namespace MavilLook {
const QColor& ground();
const QColor& panel();
const QColor& selected();
const QColor& field();
const QColor& well();
const QColor& deepWell();
const QColor& grid();
const QColor& hairline();
const QColor& faintLine();
const QColor& text();
const QColor& bright();
const QColor& dim();
const QColor& accent();
const QColor& motion();
const QColor& onAccent();
// The editor's explicit palette: its widgets, menus and popups do not inherit the studio's.
QPalette palette();
} // namespace MavilLook

// The system font of `size` × zoom points. Point sizes go through the screen's resolution so a
// fractional size (11.5 × z) survives, which a pixel size would round away.
QFont mavilFont(double size, QFont::Weight weight, bool mono, double zoom = 1.0, int logicalDpiY = 72);
// The rounded field face: fill `field`, a 1-point outline in `accent` when focused, else
// `hairline`. Radius and outline stay unscaled.
void MavilFieldBackground(QPainter& painter, const QRectF& rect, bool focused);

// Everything the editor's views share: the scale, the device binding, the device's text
// channel and the session. Views read it at every paint and sizing; `setZoom` tells them.
class MavilContext final : public QObject {
    Q_OBJECT
public:
    using Message = std::function<std::string(const std::string&)>;
    MavilContext(StockControl* control, Message message, Session* session, QObject* parent = nullptr);

    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    StockControl* control() const { return control_; }
    void setControl(StockControl* control);
    std::string message(const std::string& text) const { return message_ ? message_(text) : std::string(); }
    Session* session() const;
    // A view asks to be resized and repainted whenever the zoom changes; it leaves by itself.
    void attach(QWidget* view);
    QFont font(const QWidget& view, double size, QFont::Weight weight, bool mono) const;

signals:
    void zoomChanged(double zoom);

private:
    double zoom_ = 1.0;
    StockControl* control_;
    Message message_;
    QPointer<QObject> session_;
    std::vector<QPointer<QWidget>> views_;
};

// The editor's button: 22 × z high, 9 × z padding, an 11 × z label; a prominent one is filled
// with the accent and shows no outline, pressed or not.
class MavilButtonStyle final : public QPushButton {
    Q_OBJECT
public:
    MavilButtonStyle(MavilContext& context, const QString& label, bool prominent, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const bool prominent;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MavilContext& context_;
};

// Parameter key → views to tell: a write repaints only the views bound to the keys whose value
// or text changed. Fed by the binding's refresh signal.
class ParamWatch final : public QObject {
    Q_OBJECT
public:
    explicit ParamWatch(MavilContext& context, QObject* parent = nullptr);
    void watch(const std::string& key, QWidget* view, std::function<void()> changed = {});
    // Compares every watched key with what it showed last and tells only the changed ones.
    void check();

private:
    struct Watcher {
        QPointer<QWidget> view;
        std::function<void()> changed;
    };
    struct Entry {
        double value = 0;
        std::string display;
        std::vector<Watcher> watchers;
    };
    MavilContext& context_;
    std::unordered_map<std::string, Entry> entries_;
    QMetaObject::Connection connection_;
};

} // namespace quorl::studio
