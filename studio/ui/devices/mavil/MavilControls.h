#pragma once

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "studio/ui/devices/mavil/MavilLook.h"
#include "studio/ui/devices/mavil/MavilMath.h"

#include <QLineEdit>
class QMenu;

namespace quorl::studio {

class Explained;
class ParamWatch;

// What every bound control shares: its key, the context, and being told when its key changes.
class MavilBound : public QWidget {
    Q_OBJECT
public:
    MavilBound(MavilContext& context, ParamWatch* watch, std::string key, QWidget* parent);
    const std::string& key() const { return key_; }
    // Binds the control to another key (a page that follows the selected operator).
    virtual void setKey(std::string key);
    const mavil::StockRow* definition() const;
    double zoom() const { return context_.zoom(); }
    StockControl* control() const { return context_.control(); }
    void write(double plain) const;
    // The device's text of the value, or the number itself when the device gives none.
    QString valueText() const;

protected:
    MavilContext& context_;
    ParamWatch* watch_;
    std::string key_;
};

// A numeric field: the value's text over its position bar; drag, arrows, typing and Alt-click.
class MavilField final : public MavilBound {
    Q_OBJECT
public:
    MavilField(MavilContext& context, ParamWatch* watch, std::string key, double width,
               std::optional<QString> label = std::nullopt, bool emphasis = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void setKey(std::string key) override;

    // The drag's position for the travel since it began (starting it when none runs).
    void drag(QPointF travel, bool fine);
    void endDrag() { dragStart_.reset(); }
    void nudge(int direction, bool fine = false);
    void beginTyping();
    void finishTyping();
    void cancelTyping();
    bool typing() const { return entry_ != nullptr; }
    QLineEdit* entry() const { return entry_; }
    QString helpText() const;
    QString label() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void closeEntry();
    double width_;
    std::optional<QString> label_;
    bool emphasis_;
    std::optional<double> dragStart_;
    std::optional<QPointF> pressAt_;
    QPointer<QLineEdit> entry_;
    QPointer<Explained> help_;
};

// A box with the current value's text and a chevron; its menu lists every whole value.
class MavilChoice final : public MavilBound {
    Q_OBJECT
public:
    MavilChoice(MavilContext& context, ParamWatch* watch, std::string key, double width,
                std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The menu as it would open (the caller owns it); empty without the parameter.
    QMenu* makeMenu(QWidget* parent) const;
    void describe();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    double width_;
    std::optional<QString> label_;
};

// A small switch: on when the rounded value is not 0.
class MavilToggle final : public MavilBound {
    Q_OBJECT
public:
    MavilToggle(MavilContext& context, ParamWatch* watch, std::string key, std::optional<QString> label = std::nullopt,
                QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool on() const;
    void press();
    void describe();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::optional<QString> label_;
};

// A strip of named segments; segment i writes the plain value i.
class MavilSegments final : public MavilBound {
    Q_OBJECT
public:
    MavilSegments(MavilContext& context, ParamWatch* watch, std::string key, std::vector<QString> names,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int current() const;
    // The segments' rectangles, in order.
    std::vector<QRectF> segments() const;
    void press(int index);
    const std::vector<QString>& names() const { return names_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    std::vector<QString> names_;
};

// A round knob: track, value arc and pointer; vertical drag and Alt-click.
class MavilKnob final : public MavilBound {
    Q_OBJECT
public:
    MavilKnob(MavilContext& context, ParamWatch* watch, std::string key, QString label, double size,
              QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    double position() const;
    // Accessibility's step: two hundredths of the range.
    void step(int direction);
    const QString label;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    double size_;
    std::optional<double> dragStart_;
    std::optional<QPointF> pressAt_;
};

// A page line: a dim title taking the free width, then the content at its own size.
class MavilRow final : public QWidget {
    Q_OBJECT
public:
    MavilRow(MavilContext& context, const QString& title, QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QWidget* content() const { return content_; }
    const QString title;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double titleWidth() const;
    MavilContext& context_;
    QWidget* content_;
};

// A heading: 11.5 points, medium, bright.
class MavilTitle final : public QWidget {
    Q_OBJECT
public:
    MavilTitle(MavilContext& context, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const QString text;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MavilContext& context_;
};

// A tab of the editor's page bar or display row: speaks as a page tab, selected while its
// button is checked, pressed as a click.
class MavilTabAccessible final : public QAccessibleWidget {
public:
    explicit MavilTabAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTab) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<QAbstractButton*>(widget())->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<QAbstractButton*>(widget())->click();
    }
};

} // namespace quorl::studio
