#pragma once

#include "studio/ui/sampler/SamplerCardHost.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QMenu;

namespace quorl::studio {

// The round label of the Zone card's small menus: a text or a symbol on a disc, 30 × 28.
class DiscButton final : public QAbstractButton {
public:
    explicit DiscButton(QWidget* parent = nullptr);
    void present(const QString& text, const QString& symbol, QColor color);
    const QString& symbol() const { return symbol_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override { return QSize(30, 28); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    QColor color_;
};

// A small number menu under a caption: "Off" or 1 to 8 (round-robin and choke groups).
class GroupMenu final : public QWidget {
public:
    GroupMenu(QString title, QString help, std::function<void(int)> set, QWidget* parent = nullptr);
    void present(int value, QColor tint);
    std::unique_ptr<QMenu> buildMenu();
    DiscButton* button() const { return button_; }

private:
    QString title_;
    std::function<void(int)> set_;
    DiscButton* button_ = nullptr;
};

// The key and pitch menu of the selected zone: transposing or fixed, one key, or every zone on
// a key of its own.
class KeyMenu final : public QWidget {
public:
    KeyMenu(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, const SamplerPatch::Zone& zone, QColor tint);
    std::unique_ptr<QMenu> buildMenu();
    DiscButton* button() const { return button_; }
    QString caption() const;

private:
    SamplerCardHost host_;
    DiscButton* button_ = nullptr;
    QLabel* caption_ = nullptr;
};

// The Zone card: root, tuning, level, pan, velocity range and crossfade of the selected zone,
// its groups and its key mapping.
class ZoneModule final : public SamplerCardContent {
public:
    explicit ZoneModule(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, int zoneIndex) override;

    bool showsEmpty() const;
    GroupMenu* groupMenu() const { return group_; }
    GroupMenu* chokeMenu() const { return choke_; }
    KeyMenu* keyMenu() const { return keys_; }

private:
    QLabel* empty_ = nullptr;
    QWidget* rows_ = nullptr;
    GroupMenu* group_ = nullptr;
    GroupMenu* choke_ = nullptr;
    KeyMenu* keys_ = nullptr;
};

} // namespace quorl::studio
