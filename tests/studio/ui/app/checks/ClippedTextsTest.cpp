/*
 * Puts texts with and without enough room into small windows and checks what ClippedTexts::find
 * reports for them. The first test walks a table: a case's build function fills a fresh window,
 * the window is shown, pending events are run, and find is asked about the whole window. A cut
 * text has to come back as exactly one finding, a text with room as none. The second test pins the
 * path and the wording made from one finding. Views belong to their window through Qt parenthood,
 * so they go when the window goes.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <functional>
#include <memory>

#include "studio/ui/app/checks/ClippedTexts.h"
#include "studio/ui/controls/support/FittedText.h"
#include "studio/ui/controls/text/ElidingLabel.h"

namespace {

using namespace quorl::studio;

// A view that paints one text through FittedText in a box of the given width.
class PaintedText final : public QWidget {
public:
    // The box is kept apart from the widget's own width: the cases below make widgets 100 wide and
    // give the text 20 or 90 of that. A cut therefore doesn't show in the widget's geometry, just
    // in the box handed to the painting.
    PaintedText(QString text, double box, int flags, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), box_(box), flags_(flags) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FittedText::draw(painter, QRectF(0, 0, box_, height()), flags_, text_);
    }

private:
    QString text_;
    double box_;
    int flags_;
};

struct Case {
    const char* name;
    // Builds one view in `window`; whether its text is cut.
    std::function<void(QWidget& window)> build;
    // True asks for exactly one finding, false for none, so a text reported twice fails its case
    // too.
    bool cut;
};

// Fixes position and height, so a case chooses the width alone. The window owns the label; the
// returned pointer is for further changes, such as word wrap or a move.
QLabel* label(QWidget& window, const QString& text, int width) {
    auto* made = new QLabel(text, &window);
    made->setGeometry(10, 10, width, 24);
    return made;
}

// Each case in a window of its own, shown, then asked.
TEST(ClippedTexts, FindsTheTextsTheirSpaceCutsAndNoOther) {
    const QString longText = QStringLiteral("A text of some length");
    // The builders capture longText by reference, so it has to outlive this table.
    const std::vector<Case> cases{
        {"a label narrower than its text", [&](QWidget& w) { label(w, longText, 40); }, true},
        {"a label with room", [&](QWidget& w) { label(w, longText, 400); }, false},
        {"a label that wraps", [&](QWidget& w) { label(w, longText, 40)->setWordWrap(true); }, false},
        {"a label shortened with an ellipsis",
         [&](QWidget& w) { (new ElidingLabel(longText, Qt::ElideRight, 20, &w))->setGeometry(10, 10, 60, 24); }, false},
        {"a label half under a sibling above it",
         [&](QWidget& w) {
             label(w, QStringLiteral("L18"), 60);
             // Siblings made later lie on top. The label spans y 10 to 34 and this one covers down
             // to 22, which hides the upper 12 of its 24 rows although the label itself is wide
             // enough.
             auto* knob = new QWidget(&w);
             knob->setGeometry(0, 0, 80, 22);
         },
         true},
        {"a label past its window's edge", [&](QWidget& w) { label(w, QStringLiteral("Tempo"), 60)->move(10, 190); }, true},
        {"a button cut across by a pane that fits its content's width",
         [&](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             // This setting is what separates this case from the next, which has the same area,
             // policy and button position. The content's minimum of 400 keeps it wider than the
             // 200 of the area, so the button, from x 150 to 270, crosses the right edge.
             area->setWidgetResizable(true);
             area->setGeometry(0, 0, 200, 100);
             auto* content = new QWidget;
             content->setMinimumSize(400, 60);
             (new QPushButton(QStringLiteral("No Choke"), content))->setGeometry(150, 10, 120, 26);
             area->setWidget(content);
         },
         true},
        {"a card at the end of a strip that scrolls sideways",
         [&](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             area->setGeometry(0, 0, 200, 100);
             auto* content = new QWidget;
             // Without setWidgetResizable the content keeps this size, and its width beyond the
             // area counts as something to scroll to, not as a cut.
             content->resize(400, 60);
             (new QPushButton(QStringLiteral("Sustain"), content))->setGeometry(150, 10, 120, 26);
             area->setWidget(content);
         },
         false},
        {"a button scrolled out of sight below",
         [&](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setGeometry(0, 0, 200, 100);
             auto* content = new QWidget;
             // The button spans y 90 to 116 and crosses the area's lower edge at 100, but the 400
             // high content can be scrolled to bring it up.
             content->resize(180, 400);
             (new QPushButton(QStringLiteral("No Choke"), content))->setGeometry(10, 90, 120, 26);
             area->setWidget(content);
         },
         false},
        {"a push button narrower than its text",
         [&](QWidget& w) { (new QPushButton(longText, &w))->setGeometry(10, 10, 50, 26); }, true},
        {"a push button with room",
         [&](QWidget& w) { (new QPushButton(longText, &w))->setGeometry(10, 10, 300, 26); }, false},
        {"a menu button whose arrow lies over its text",
         [&](QWidget& w) {
             auto* button = new QToolButton(&w);
             button->setText(QStringLiteral("Stereo"));
             button->setPopupMode(QToolButton::InstantPopup);
             button->setMenu(new QMenu(button));
             // The button gets exactly its own size hint, so the case shows that a preferred size
             // is not taken as proof that the text has room beside the menu arrow.
             button->setGeometry(QRect(QPoint(10, 10), button->sizeHint()));
         },
         true},
        {"a combo box narrower than its choice",
         [&](QWidget& w) {
             auto* combo = new QComboBox(&w);
             combo->addItem(longText);
             combo->setGeometry(10, 10, 60, 26);
         },
         true},
        {"a painted text wider than its box",
         [&](QWidget& w) {
             (new PaintedText(QStringLiteral("Resonance"), 20, Qt::AlignCenter, &w))->setGeometry(10, 10, 100, 30);
         },
         true},
        {"a painted word wider than its wrapped box",
         [&](QWidget& w) {
             (new PaintedText(QStringLiteral("Velocity \u25BE"), 20, Qt::TextWordWrap, &w))->setGeometry(10, 10, 100, 30);
         },
         true},
        {"a painted text with room",
         [&](QWidget& w) {
             (new PaintedText(QStringLiteral("Velocity \u25BE"), 90, Qt::TextWordWrap, &w))->setGeometry(10, 10, 100, 30);
         },
         false},
    };
    for (const Case& c : cases) {
        QWidget window;
        // The size is set before build because one case depends on it: a label moved to y 190 with
        // height 24 ends at 214, 14 past the window's lower edge.
        window.resize(320, 200);
        c.build(window);
        window.show();
        // Showing only queues part of the work; the layout and paint events have to run before
        // find looks at the views.
        QCoreApplication::processEvents();
        const auto found = ClippedTexts::find(window);
        EXPECT_EQ(found.size(), c.cut ? 1u : 0u) << c.name;
        for (const auto& each : found) {
            // A finding has to be consistent in itself: the space given is strictly less than the
            // space needed.
            EXPECT_LT(each.given, each.needed) << c.name;
            EXPECT_FALSE(each.text.isEmpty()) << c.name;
        }
    }
}

TEST(ClippedTexts, ALineNamesWhereTheTextIsAndHowMuchItLacks) {
    QWidget window;
    window.setObjectName(QStringLiteral("studio"));
    window.resize(300, 100);
    auto* bar = new QWidget(&window);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setGeometry(0, 0, 300, 40);
    auto* tempo = new QLabel(QStringLiteral("Tempo"), bar);
    tempo->setGeometry(4, 4, 10, 20);
    window.show();
    QCoreApplication::processEvents();
    const auto found = ClippedTexts::find(window);
    ASSERT_EQ(found.size(), 1u);
    // Named widgets appear in the path by object name; the label has none and appears by its
    // class.
    EXPECT_EQ(found[0].where, "studio/toolbar/QLabel");
    EXPECT_EQ(found[0].given, 10);
    // The needed width depends on the font of the machine, so it is taken from the finding; the 10
    // is the label's fixed width.
    EXPECT_EQ(ClippedTexts::line("audio editor", found[0]),
              "CLIPPED audio editor studio/toolbar/QLabel: \u201CTempo\u201D needs " + std::to_string(found[0].needed) +
                  ", has 10");
}

} // namespace
