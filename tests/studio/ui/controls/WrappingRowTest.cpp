#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <vector>

#include "studio/ui/controls/panes/WrappingRow.h"

namespace {

using namespace quorl::studio;

// A control of a fixed size.
class Block final : public QWidget {
public:
    Block(int width, QWidget* parent) : QWidget(parent), width_(width) {}
    QSize sizeHint() const override { return {width_, 20}; }

private:
    int width_;
};

// Three blocks of 100 with 10 between, a stretch, one block of 50: one line where there is
// room (the last block pushed to the right edge), two where there is not, each whole.
TEST(WrappingRow, GoesOnToANewLineRatherThanCutAControl) {
    QWidget bar;
    auto* row = new WrappingRow(&bar, 10, 30);
    std::vector<Block*> blocks;
    for (int w : {100, 100, 100}) {
        blocks.push_back(new Block(w, &bar));
        row->addWidget(blocks.back());
    }
    row->addStretch();
    blocks.push_back(new Block(50, &bar));
    row->addWidget(blocks.back());

    EXPECT_EQ(row->heightForWidth(600), 30);
    bar.resize(600, 30);
    row->setGeometry(bar.rect());
    EXPECT_EQ(blocks[2]->geometry(), QRect(220, 5, 100, 20));
    EXPECT_EQ(blocks[3]->geometry(), QRect(550, 5, 50, 20));

    EXPECT_EQ(row->heightForWidth(250), 60);
    bar.resize(250, 60);
    row->setGeometry(bar.rect());
    EXPECT_EQ(blocks[1]->geometry(), QRect(110, 5, 100, 20));
    EXPECT_EQ(blocks[2]->geometry(), QRect(0, 35, 100, 20));
    EXPECT_EQ(blocks[3]->geometry(), QRect(200, 35, 50, 20)) << "the stretch takes the second line's spare room";
    EXPECT_EQ(row->minimumSize().width(), 100) << "as narrow as its widest control";
}

} // namespace
