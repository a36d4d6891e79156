/*
 * Builds small Qt windows and checks what the accessibility audit reports about them: how many
 * controls it counts, which have no name, and how it words their place. The single-window tests go
 * through auditOf, which shows a window, audits it and hands back the findings. The
 * AccessibilitySweep tests run the whole sweep over a session instead, with a fake editor put in
 * through a static hook and time advanced by hand. They judge it by its status and by the prefixes
 * of the lines it prints.
 */
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/ui/app/checks/AccessibilityCheck.h"

namespace {

namespace Check = quorl::studio::AccessibilityCheck;
using quorl::studio::SweepOutput;

// The parent owns the button, but no layout gets it; a caller that wants it laid out adds it
// itself.
QToolButton* button(QWidget* parent, const QString& name) {
    auto* b = new QToolButton(parent);
    b->setAccessibleName(name);
    return b;
}

// A window built by `fill`, shown, audited.
Check::Audit auditOf(const std::function<void(QWidget&)>& fill, std::vector<std::string>* lines = nullptr) {
    // The window dies on return, while the tests go on reading the role and path of each finding,
    // so an Audit must not point into its widgets.
    QWidget window;
    window.setWindowTitle("Probe");
    // Installed before fill runs, because most callbacks call layout()->addWidget on the window at
    // once.
    new QVBoxLayout(&window);
    fill(window);
    window.show();
    SweepOutput output([lines](const std::string& line) {
        if (lines != nullptr) lines->push_back(line);
    });
    return Check::audit(window, output);
}

struct NameCase {
    QString label;
    bool named;
};
class AuditNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(AuditNames, BlankIsSpacesAndTabsOnly) {
    const auto found = auditOf([](QWidget& w) { w.layout()->addWidget(button(&w, GetParam().label)); });
    // A nameless button still counts as a control, so the count stays 1 and only the unnamed list
    // changes with the label.
    EXPECT_EQ(found.count, 1);
    EXPECT_EQ(found.unnamed.size(), GetParam().named ? 0u : 1u);
}

// The newline case marks the edge: a lone line break passes as a name, while spaces and tabs do
// not.
INSTANTIATE_TEST_SUITE_P(Labels, AuditNames,
                         ::testing::Values(NameCase{"", false}, NameCase{"  \t ", false}, NameCase{"\n", true},
                                           NameCase{" Gain ", true}));

TEST(Audit, NamesThroughABuddyAndTooltipsAreNoNames) {
    const auto found = auditOf([](QWidget& w) {
        auto* label = new QLabel("Cutoff", &w);
        auto* field = new QLineEdit(&w);
        // The buddy label gives the field its name. Field and tool button make the 2 controls, the
        // label is not counted, and only the button, with nothing but a tooltip, is left unnamed.
        label->setBuddy(field);
        w.layout()->addWidget(label);
        w.layout()->addWidget(field);
        auto* tip = new QToolButton(&w);
        tip->setToolTip("Resets the filter");
        w.layout()->addWidget(tip);
    });
    EXPECT_EQ(found.count, 2);
    ASSERT_EQ(found.unnamed.size(), 1u);
    EXPECT_EQ(found.unnamed[0].role, "AXButton");
}

TEST(Audit, PathsShowFourLabelsAndNamelessContainersByRole) {
    const auto found = auditOf([](QWidget& w) {
        QWidget* parent = &w;
        // Each box goes inside the one before. Of the five containers above the button the path
        // keeps the nearest four, so A drops out and the empty third name prints as its role.
        for (const char* name : {"A", "B", "", "D", "E"}) {
            auto* box = new QWidget(parent);
            box->setAccessibleName(name);
            // The outermost parent already has its layout from auditOf, and Qt refuses a second
            // one on the same widget.
            if (parent->layout() == nullptr) new QVBoxLayout(parent);
            parent->layout()->addWidget(box);
            parent = box;
        }
        new QVBoxLayout(parent);
        parent->layout()->addWidget(new QToolButton(parent));
    });
    ASSERT_EQ(found.unnamed.size(), 1u);
    const std::string& path = found.unnamed[0].path;
    EXPECT_EQ(path.substr(0, path.find(" (")), "B › AXGroup › D › E") << path;
    EXPECT_NE(path.find("(QToolButton; help: ; value: ; texts: )"), std::string::npos) << path;
}

TEST(Audit, PositionsNameTheNeighbours) {
    // A missing neighbour and a nameless one both print as empty quotes, so a lone button shows
    // two empty pairs.
    const auto only = auditOf([](QWidget& w) { w.layout()->addWidget(new QToolButton(&w)); });
    ASSERT_EQ(only.unnamed.size(), 1u);
    EXPECT_TRUE(only.unnamed[0].path.ends_with(" between \u201C\u201D and \u201C\u201D")) << only.unnamed[0].path;
    const auto three = auditOf([](QWidget& w) {
        w.layout()->addWidget(new QToolButton(&w));
        w.layout()->addWidget(button(&w, "Mid"));
        w.layout()->addWidget(new QToolButton(&w));
    });
    ASSERT_EQ(three.unnamed.size(), 2u);
    EXPECT_TRUE(three.unnamed[0].path.ends_with(" between \u201C\u201D and \u201CMid\u201D")) << three.unnamed[0].path;
    EXPECT_TRUE(three.unnamed[1].path.ends_with(" between \u201CMid\u201D and \u201C\u201D")) << three.unnamed[1].path;
}

TEST(Audit, StopsBelowDepth79AndSkipsHiddenPages) {
    // With 78 boxes the button lies at depth 79 and is still counted; with 79 boxes it lies at 80
    // and is not.
    for (const auto& [levels, counted] : {std::pair{78, 1}, std::pair{79, 0}}) {
        const auto found = auditOf([levels = levels](QWidget& w) {
            QWidget* parent = &w;
            // The window is depth 0; the button sits one below the last box.
            for (int i = 0; i < levels; ++i) parent = new QWidget(parent);
            button(parent, "Deep");
        });
        EXPECT_EQ(found.count, counted) << levels;
    }
    const auto hidden = auditOf([](QWidget& w) {
        auto* page = new QWidget(&w);
        button(page, "On a hidden page");
        // An explicit hide holds when the window is shown later, so the page stays out of sight
        // during the audit.
        page->hide();
    });
    EXPECT_EQ(hidden.count, 0);
}

TEST(Audit, RolesPrintAsAXNames) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* label = new QLabel("Text", &window);
    window.show();
    EXPECT_EQ(Check::roleText(QAccessible::queryAccessibleInterface(&window)), "AXWindow");
    EXPECT_EQ(Check::roleText(QAccessible::queryAccessibleInterface(field)), "AXTextField");
    EXPECT_EQ(Check::roleText(QAccessible::queryAccessibleInterface(label)), "AXStaticText");
    ASSERT_TRUE(Check::firstElement(window, "AXTextField"));
    EXPECT_EQ(Check::firstElement(window, "AXTextField")->element()->object(), field);
}

// The whole sweep on the real session with the studio's plug-in windows, in virtual time; every
// built-in editor is the fake the case gives.
class AccessibilitySweep : public PluginWindowsFixture {
protected:
    void SetUp() override {
        add(quorl::studio::NewTrack::audio);
        add(quorl::studio::NewTrack::instrument);
    }
    // The hook is static and outlives the test, so a fake left here would reach whatever runs
    // next.
    void TearDown() override { quorl::studio::PluginHost::parameterEditor = nullptr; }
    // Installs the editor factory, starts the sweep and advances time until the callback delivers
    // a status. A sweep that never ends fails the test and returns -1.
    int sweep(std::function<QWidget*()> editor) {
        quorl::studio::PluginHost::parameterEditor = [editor](const std::string&) { return editor(); };
        std::optional<int> status;
        SweepOutput output([this](const std::string& line) { lines.push_back(line); });
        Check::run(*session, output, [&](int s) { status = s; });
        // The bound is 200000 steps of 20 ms, or 4000 seconds of virtual time, so a stuck sweep
        // ends the loop instead of hanging it.
        for (int i = 0; i < 200000 && !status; ++i) advance(std::chrono::milliseconds(20));
        EXPECT_TRUE(status) << "the sweep never ended";
        return status.value_or(-1);
    }
    std::size_t count(const std::string& start) const {
        return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
    }
    std::vector<std::string> lines;
};

TEST_F(AccessibilitySweep, NamedEditorsPass) {
    EXPECT_EQ(sweep([] {
                  auto* editor = new QWidget;
                  button(editor, "Bypass");
                  return editor;
              }),
              0);
    EXPECT_EQ(count("INFO studio: "), 1u);
    EXPECT_EQ(count("FAIL"), 0u);
    EXPECT_EQ(count("SKIP"), 0u);
    // Every built-in device has a place on one of the two tracks and is audited.
    std::size_t builtIn = 0;
    // The expected number of passes comes from the catalogue, so it follows when stock components
    // are added or removed. The check above zero keeps an empty catalogue from passing as 0 equals
    // 0.
    for (const auto& component : quorl::studio::PluginCatalogStore::shared().components())
        builtIn += component.format == quorl::studio::PluginFormat::stock ? 1 : 0;
    EXPECT_EQ(count("PASS "), builtIn);
    EXPECT_GT(builtIn, 0u);
}

TEST_F(AccessibilitySweep, ATooltipIsNoNameAndFails) {
    EXPECT_EQ(sweep([] {
                  auto* editor = new QWidget;
                  auto* reset = new QToolButton(editor);
                  reset->setToolTip("Reset");
                  return editor;
              }),
              1);
    ASSERT_GT(count("FAIL "), 0u);
    EXPECT_EQ(count("PASS "), 0u);
}

TEST_F(AccessibilitySweep, AnEditorWithoutControlsFails) {
    // An editor with nothing to audit has no unnamed control either, yet it must fail and not pass
    // for want of findings.
    EXPECT_EQ(sweep([] { return new QWidget; }), 1);
    for (const std::string& line : lines)
        if (line.starts_with("FAIL ")) {
            EXPECT_TRUE(line.ends_with(": 0 controls, 0 without a name")) << line;
        }
}

TEST_F(AccessibilitySweep, NoEditorAuditedFails) {
    // With no tracks no built-in device has a place.
    std::vector<std::string> ids;
    for (const auto& t : session->state().tracks.notes()) ids.push_back(t.id);
    ASSERT_TRUE(session->tracks().removeTracks(ids));
    EXPECT_EQ(sweep([] { return new QWidget; }), 1);
    EXPECT_EQ(lines.back(), "FAIL no built-in editor audited");
}

TEST_F(AccessibilitySweep, OtherWindowsListTwelveFindings) {
    QWidget other;
    other.setObjectName("history");
    other.setWindowTitle("Thirteen");
    // One more than the sweep lists: the headline still gives all 13, but only 12 detail lines
    // follow.
    for (int i = 0; i < 13; ++i) new QToolButton(&other);
    quorl::studio::WindowRegistry::add(&other);
    other.show();
    sweep([] {
        auto* editor = new QWidget;
        button(editor, "Bypass");
        return editor;
    });
    const auto at = std::find(lines.begin(), lines.end(), "INFO Thirteen: 13 controls, 13 without a name");
    ASSERT_NE(at, lines.end());
    std::size_t listed = 0;
    // Details are the indented lines right after the headline, so the count stops at the first
    // line without two leading spaces.
    for (auto it = at + 1; it != lines.end() && it->starts_with("  "); ++it) ++listed;
    EXPECT_EQ(listed, 12u);
}

} // namespace
