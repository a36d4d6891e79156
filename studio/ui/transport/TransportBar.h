#pragma once

#include <QWidget>

namespace quorl::studio {

class BrandMark;
class Explained;
class GridMenu;
class Session;
class TitleBarLayout;
class ToolButton;
class TransportControls;

// The document's identity: the mark, its name (the path as its explanation), a dot while it
// has unsaved changes, and under them the last edit ("Last: …") or the product's name.
class TransportIdentity final : public QWidget {
    Q_OBJECT
public:
    explicit TransportIdentity(Session& session, QWidget* parent = nullptr);
    QString title() const;
    QString titleExplanation() const;
    QString subtitle() const;
    bool showsDot() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the two lines go at the current size.
    struct Lines {
        int x = 0, top = 0, room = 0, titleWidth = 0, titleHeight = 0, subtitleHeight = 0;
        QString title, subtitle;
    };
    Lines lines() const;
    void placeParts();
    void follow();
    Session& session_;
    BrandMark* mark_;
    QWidget* titleArea_;
    QWidget* dot_;
    Explained* titleExplained_;
};

// The 52-point bar of the studio window. At the top: the identity, the transport controls in
// the middle and the view switches at the end; at the bottom the identity moves to the title
// strip and the controls lead.
class TransportBar final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double leadingPadding READ leadingPadding WRITE setLeadingPadding)
public:
    TransportBar(Session& session, bool atBottom, QWidget* parent = nullptr);
    const bool atBottom;

    TransportControls* controls() const { return controls_; }
    TransportIdentity* identity() const { return identity_; }
    GridMenu* grid() const { return grid_; }
    // The view switches in order: zoom out, zoom in, library, mixer, editor, inspector, palette.
    const std::vector<ToolButton*>& switches() const { return switches_; }

    double leadingPadding() const { return leadingPadding_; }
    void setLeadingPadding(double points);
    // Off in tests: the full-screen padding switches at once.
    static inline bool animates = true;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeTrailing();
    void followSwitches();
    void followFullScreen();
    Session& session_;
    TitleBarLayout* layout_;
    TransportControls* controls_;
    TransportIdentity* identity_ = nullptr;
    GridMenu* grid_ = nullptr;
    std::vector<ToolButton*> switches_;
    double leadingPadding_ = 92;
};

// The 40-point strip at the top while the transport sits at the bottom: the identity alone.
class TitleStrip final : public QWidget {
    Q_OBJECT
public:
    explicit TitleStrip(Session& session, QWidget* parent = nullptr);
    TransportIdentity* identity() const { return identity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Session& session_;
    TransportIdentity* identity_;
};

} // namespace quorl::studio
