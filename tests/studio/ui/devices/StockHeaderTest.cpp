/*
 * Tests what sits at the top of a device editor, namely the preset menu, the link to the manual,
 * the header's folding arrangement and its toggles, and also the live view that draws data from
 * the device. Menu grouping, labels, page names and the choice of arrangement are plain functions
 * and are tested without widgets. The rest runs on a fixture with a session, a plug-in host and a
 * window. Some tests replace process-wide hooks, the manual opener and the shared ticker, and have
 * to put them back.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include "DevicesFixture.h"
#include "tests/studio/model/plugins/RecordingInstance.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockEditorHost.h"

#include <QVBoxLayout>
#include "studio/ui/devices/kit/StockHeader.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/devices/kit/StockPresetMenu.h"

using namespace quorl::studio;

// ---------------------------------------------------------------- preset menu

namespace {

PluginPreset preset(std::int64_t number, const char* name) { return {number, name, true}; }

// The menu as text: "Init", "Bass>Deep|Round".
std::vector<std::string> outline(const std::vector<PresetMenuItem>& items) {
    // An item that carries no preset is a category, and its children follow the ">". Only one
    // level is written out. Preset number 0 still counts as a preset, because the test is for
    // presence and not for the number.
    std::vector<std::string> out;
    for (const auto& item : items) {
        std::string line = item.title.toStdString();
        if (!item.preset) {
            line += ">";
            for (std::size_t i = 0; i < item.children.size(); ++i)
                line += (i ? "|" : "") + item.children[i].title.toStdString();
        }
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST(StockPresetMenuModel, GroupsByCategoryInOrderOfFirstAppearance) {
    // The presets without a category form one group, so "Keys" moves up beside "Init" although it
    // comes last in the input. The categories keep the order in which they first appear.
    const auto menu = presetMenuModel({preset(0, "Init"), preset(1, "Bass / Deep"), preset(2, "Bass / Round"),
                                       preset(3, "Pad / Wide"), preset(4, "Keys")});
    EXPECT_EQ(outline(menu), (std::vector<std::string>{"Init", "Keys", "Bass>Deep|Round", "Pad>Wide"}));
    EXPECT_EQ(menu[2].children[1].preset->number, 2) << "items are the presets themselves";
    // Deeper slashes stay in the item's name; no blanks round the slash is no category.
    EXPECT_EQ(outline(presetMenuModel({preset(0, "Pads / Warm / Big"), preset(1, "A/B")})),
              (std::vector<std::string>{"Pads>Warm / Big", "A/B"}));
    // A category first: the uncategorised group stands where its first preset stood.
    EXPECT_EQ(outline(presetMenuModel({preset(0, "Bass / Deep"), preset(1, "Init")})),
              (std::vector<std::string>{"Bass>Deep", "Init"}));
    EXPECT_TRUE(presetMenuModel({}).empty());
}

TEST(StockPresetMenuModel, LabelShowsTheLoadedNameAfterItsCategory) {
    EXPECT_EQ(presetLabel(std::nullopt), "Presets");
    EXPECT_EQ(presetLabel(std::string("Bass / Deep Sub")), "Deep Sub");
    // The label cuts at a slash even without blanks round it, while the menu above keeps "A/B"
    // whole.
    EXPECT_EQ(presetLabel(std::string("A/B")), "B");
    EXPECT_EQ(presetLabel(std::string("Init")), "Init");
}

TEST(StockManualPage, NamesTheDevicesPage) {
    // The maker's word is dropped from the front, even when repeated, and the rest goes to lower
    // case with each run of blanks and hyphens turned into one hyphen. "  Quorl  Tape -- 2 "
    // leaves the words tape and 2, hence "device-tape-2".
    for (const auto& [title, page] : std::vector<std::pair<const char*, const char*>>{
             {"Quorl Reverb", "device-reverb"},
             {"Quorl EQ", "device-eq"},
             {"Harmel", "device-harmel"},
             {"Tovin", "device-tovin"},
             {"  Quorl  Tape -- 2 ", "device-tape-2"},
             {"Quorl Quorl Arp", "device-arp"}})
        EXPECT_EQ(manualPageName(title), page) << title;
}

TEST(StockHeaderArrangement, TheFirstThatFits) {
    // Leading 200 and controls 100 need 14 + 200 + 36 + 100 + 14 = 364 on one row.
    EXPECT_EQ(StockHeader::arrangementFor(364, 200, 100), StockHeader::Arrangement::oneRow);
    EXPECT_EQ(StockHeader::arrangementFor(363, 200, 100), StockHeader::Arrangement::twoLines);
    // On two lines each part has a line to itself, so the wider one decides: 200 plus the two
    // margins of 14 is 228. One less and the line has to scroll.
    EXPECT_EQ(StockHeader::arrangementFor(228, 200, 100), StockHeader::Arrangement::twoLines);
    EXPECT_EQ(StockHeader::arrangementFor(227, 200, 100), StockHeader::Arrangement::twoLinesScrolling);
    EXPECT_EQ(StockHeader::arrangementFor(227, 100, 200), StockHeader::Arrangement::twoLinesScrolling)
        << "controls wider than the line scroll too";
}

using StockHeaderOnDevice = DevicesFixture;

TEST_F(StockHeaderOnDevice, ARefusedPresetChangesNothingAndSaysSo) {
    const std::string reverb = device("stock:effect:reverb");
    auto* menu = new StockPresetMenu(*session, "no-such-device");
    std::unique_ptr<QWidget> owner(menu);
    EXPECT_EQ(menu->label(), "Presets");
    EXPECT_TRUE(menu->model().empty());
    menu->choose(preset(0, "Init"));
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->text, "Couldn't load the preset");
    EXPECT_EQ(session->notice()->tone, Tone::warning);

    // Cleared so that the notice expected further down can only come from the second refusal.
    session->setNotice(std::nullopt);
    // The number of undo steps before the refused load, which must not add one.
    const std::size_t steps = session->history().size();
    StockPresetMenu live(*session, reverb);
    // A stand-in instance lists one preset the device itself does not have.
    const auto real = host().instances[reverb];
    auto listing = std::make_shared<quorl::studio::test::RecordingInstance>();
    listing->presetList = {preset(987654, "Pad / Nowhere")};
    host().instances[reverb] = listing;
    EXPECT_EQ(outline(live.model()), (std::vector<std::string>{"Pad>Nowhere"}));
    live.choose(preset(987654, "Pad / Nowhere"));
    ASSERT_TRUE(session->notice().has_value()) << "the device refuses an index it does not have";
    EXPECT_EQ(session->notice()->text, "Couldn't load the preset");
    EXPECT_FALSE(host().editedWhole.contains(reverb)) << "nothing marked edited";
    EXPECT_EQ(session->history().size(), steps);

    host().instances[reverb] = real;
    const auto factory = session->engine().pluginPresets(reverb);
    // The success case runs only if the device brings presets of its own.
    if (!factory.empty()) {
        session->setNotice(std::nullopt);
        live.choose({factory.front().index, factory.front().name, true});
        EXPECT_FALSE(session->notice().has_value()) << "a preset that loads says nothing";
        EXPECT_TRUE(host().editedWhole.contains(reverb));
    }
}

TEST_F(StockHeaderOnDevice, HeadsTheEditorWithTitleHelpAndFoldingControls) {
    std::vector<std::string> opened;
    // The opener is shared by all headers and this one refers to the local vector, so it is set
    // back to nullptr before the test ends.
    StockHeader::manualOpener() = [&](const std::string& page, Session*) { opened.push_back(page); };
    const std::string reverb = device("stock:effect:reverb");
    auto* editor = new QWidget;
    auto* header = new StockHeader(QStringLiteral("Quorl Reverb"), *session, reverb, false, std::nullopt,
                                   {new StockEmptyCell, new StockEmptyCell}, editor);
    show(editor, QSize(1000, 200));
    header->setGeometry(0, 0, 1000, header->heightForWidth(1000));
    settle();
    // Only the drawn title is in capitals. The accessible name and the tooltip keep the original
    // spelling.
    EXPECT_EQ(header->displayTitle(), "QUORL REVERB");
    EXPECT_EQ(header->arrangement(), StockHeader::Arrangement::oneRow);
    EXPECT_EQ(header->stripHeight(), 40);
    EXPECT_EQ(header->presetMenu()->label(), "Presets");

    QAbstractButton* help = header->helpButton();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(help)->text(QAccessible::Name), "Quorl Reverb in the manual");
    EXPECT_EQ(help->toolTip(), "Every control of Quorl Reverb and what it does, in the manual");
    help->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"device-reverb"}));

    // Narrower than the one row: the controls go to a second line, then scroll there.
    const int natural = header->sizeHint().width();
    header->resize(natural, 200);
    settle();
    EXPECT_EQ(header->arrangement(), StockHeader::Arrangement::oneRow);
    header->resize(natural - 1, 200);
    settle();
    EXPECT_EQ(header->arrangement(), StockHeader::Arrangement::twoLines);
    EXPECT_GT(header->stripHeight(), 40);
    // This is 179. Two cells of 76 and the margins of 14 on either side need at least 180, so the
    // controls no longer fit even on a line of their own.
    header->resize(2 * 76 + 27, 200);
    settle();
    EXPECT_EQ(header->arrangement(), StockHeader::Arrangement::twoLinesScrolling);

    StockHeader branded(QStringLiteral("Tovin"), *session, device("stock:instrument:tovin"), true,
                        QStringLiteral("west coast"), {});
    branded.resize(1000, branded.heightForWidth(1000));
    // The branded form with a subtitle has a strip of 52 where the plain one has 40.
    EXPECT_EQ(branded.stripHeight(), 52);
    StockHeader::manualOpener() = nullptr;
}

TEST_F(StockHeaderOnDevice, LeavesTheHostsGapBelowItsStrip) {
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    // With no margins or spacing, the body's y is the header's height and nothing else.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new StockHeader(QStringLiteral("Quorl Compressor"), *session, device("stock:effect:compressor"),
                                   false, std::nullopt, {});
    auto* body = new StockEmptyCell;
    column->addWidget(header);
    column->addWidget(body);
    column->addStretch(1);
    // The compressor's editor in a window 800 high: 675 points of editor, 63 of them spare above.
    show(new StockEditorHost(editor, false, true, 675), QSize(1120, 800));
    // Half of the spare 800 − 675 = 125, rounded. The header adds the gap to its own height, 40 +
    // 63, which pushes the body down to 103 while the strip stays at 40.
    EXPECT_DOUBLE_EQ(StockEditorHost::headerGapOf(header), 63);
    EXPECT_EQ(header->stripHeight(), 40);
    EXPECT_EQ(header->height(), 40 + 63);
    EXPECT_EQ(body->y(), 103);
}

TEST_F(StockHeaderOnDevice, ToggleIsOnFromHalfAndWritesZeroOrOne) {
    // The range is 0 to 1 on a linear scale, so model and plain values are the same number here.
    // 0.49 lies just below the point where the toggle turns on.
    const std::vector<StockRow> table{definition("freeze", 7, StockRow::Scale::linear, 0, 1, 0.49, "Freeze")};
    liveModel("fx", table);
    StockControl control(*session, "fx", table);
    StockToggle freeze(control, "freeze", QStringLiteral("Freeze"), QStringLiteral("snowflake"));
    StockToggle plain(control, "freeze", QStringLiteral("Freeze"));
    EXPECT_FALSE(freeze.isOn()) << "0.49 rounds to 0";
    freeze.toggle();
    EXPECT_DOUBLE_EQ(host().parameterValues.at("fx").at(7), 1);
    live("fx", 7).update(0.5);
    settle();
    EXPECT_TRUE(freeze.isOn()) << "0.5 rounds away from zero";
    freeze.toggle();
    EXPECT_DOUBLE_EQ(host().parameterValues.at("fx").at(7), 0);
    EXPECT_EQ(freeze.sizeHint().height(), 24);
    EXPECT_EQ(plain.sizeHint().height(), 24);
    EXPECT_GT(freeze.sizeHint().width(), plain.sizeHint().width()) << "the symbol takes its place";
    // A toggle whose key the table lacks can still be made and reads as off.
    StockToggle missing(control, "absent", QStringLiteral("Arp"));
    EXPECT_FALSE(missing.isOn());
}

// ---------------------------------------------------------------- live view

class StockLiveViewTest : public DevicesFixture {
protected:
    // The ticker is shared by the whole process. Restoring it in the destructor also covers a test
    // that an ASSERT ends early.
    StockLiveViewTest() { DisplayTicker::shared().setManual(true); }
    ~StockLiveViewTest() override { DisplayTicker::shared().setManual(false); }
};

TEST_F(StockLiveViewTest, CopiesOnlyWhatCameAndRepaintsOnlyThen) {
    std::vector<float> block;
    auto* view = new StockLiveView(*session, "fx", 8, std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                   [](QPainter&, const std::vector<float>&, const QRectF&) {}, 80);
    // Stands in for the device's data. It refers to block, so the test can change what the next
    // tick delivers, and it returns the number of values copied, where 0 means that nothing came.
    view->setReader([&](const std::string&, std::vector<float>& into) {
        const std::size_t n = std::min(block.size(), into.size());
        std::copy_n(block.begin(), n, into.begin());
        return n;
    });
    EXPECT_EQ(view->values(), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8})) << "the initial block is cut";
    StockLiveView padded(*session, "fx", 4, std::vector<float>{9}, {}, 80);
    EXPECT_EQ(padded.values(), (std::vector<float>{9, 0, 0, 0}));
    EXPECT_EQ(padded.sizeHint().height(), 80);

    DisplayTicker::shared().tick();
    EXPECT_EQ(view->reads(), 0) << "not shown: nothing is read";
    show(view, QSize(320, 80));
    // Only the shown view subscribes. The padded one was never shown and does not count.
    EXPECT_EQ(DisplayTicker::shared().subscribers(), 1u);
    // Showing the view paints it, so the count starts from here.
    const int paints = view->paints();
    DisplayTicker::shared().tick();
    settle();
    // An empty answer still counts as a read. What it must not cause is a repaint.
    EXPECT_EQ(view->reads(), 1);
    EXPECT_EQ(view->paints(), paints) << "no data: no repaint";

    block = {-1, -2, -3};
    DisplayTicker::shared().tick();
    settle();
    EXPECT_EQ(view->values(), (std::vector<float>{-1, -2, -3, 4, 5, 6, 7, 8})) << "a short block overwrites the front";
    EXPECT_EQ(view->paints(), paints + 1);

    window->hide();
    settle();
    EXPECT_EQ(DisplayTicker::shared().subscribers(), 0u);
    DisplayTicker::shared().tick();
    // Still the two reads made while the view was visible.
    EXPECT_EQ(view->reads(), 2) << "hidden: no read";
}

TEST_F(StockLiveViewTest, ReadsTheEnginesBlockAndTheTickerRunsOnlyWhileShown) {
    // Undoes the fixture's manual mode, because this test is about the real timer starting and
    // stopping.
    DisplayTicker::shared().setManual(false);
    EXPECT_FALSE(DisplayTicker::shared().running());
    // Without an initial block the view starts with four zeros.
    auto* view = new StockLiveView(*session, device("stock:effect:tape"), 4, std::nullopt, {}, 40);
    show(view, QSize(320, 40));
    EXPECT_TRUE(DisplayTicker::shared().running());
    DisplayTicker::shared().tick(); // nothing published without audio: the view keeps its zeros
    EXPECT_EQ(view->values(), (std::vector<float>{0, 0, 0, 0}));
    // Destroys the view together with its window, and with it the ticker's only subscription.
    window.reset();
    settle();
    EXPECT_FALSE(DisplayTicker::shared().running()) << "the last view gone stops the timer";
}
