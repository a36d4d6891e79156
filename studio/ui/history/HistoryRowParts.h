#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorl::studio::historyparts {

// One line of plain text in one font and colour, cut at its end to the room it gets. Names
// from a project or a client are never read as markup.
class LineText final : public QWidget {
public:
    LineText(QString text, QFont font, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    const QString& text() const { return text_; }
    QString shownText() const {
        return QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height()))};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font_);
        painter.setPen(color_);
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    }

private:
    QString text_;
    QFont font_;
    QColor color_;
};

// A row that is one plain button over its whole rectangle, filled behind when given a colour;
// its parts are child widgets that let the pointer through to it.
class RowButton final : public QAbstractButton {
public:
    RowButton(std::optional<QColor> fill, QWidget* parent = nullptr) : QAbstractButton(parent), fill_(fill) {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {200, height_}; }
    void setRowHeight(int height) {
        height_ = height;
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!fill_) return;
        QPainter(this).fillRect(rect(), *fill_);
    }

private:
    std::optional<QColor> fill_;
    int height_ = 28;
};

} // namespace quorl::studio::historyparts
