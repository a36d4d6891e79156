// The settings window on the real session (null audio device), offscreen at scale 1. Each figure
// is printed beside a baseline doing the plainest form of the same work in the same run, as a
// ratio, rounds interleaved:
// - the window's first paint (made, laid out and drawn into an image), beside a bare widget
//   window holding as many plain labels, made, laid out and drawn the same way (target <= 3);
// - a tab switch (the old page dropped, the next built and laid out), beside building and laying
//   out as many plain label rows as the next page has labels (target <= 3);
// - preference reads across 100 repaints of the window: the controls read when made and when
//   their key changes, never while painting (target 0).
#include "bench/StudioBenchFixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "studio/ui/settings/SettingsView.h"

namespace {

using namespace quorl;

struct Pair {
    std::vector<double> ours, baseline;
    void print(const char* what, double target) const {
        const double a = bench::percentile(ours, 0.5), b = bench::percentile(baseline, 0.5);
        std::printf("%-40s %10.1f us  baseline %10.1f us  ratio %5.2f  (target <= %.0f)\n", what, a, b, a / b, target);
    }
};

void paintInto(QWidget& widget, QImage& image) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter);
}

int labelCount(QWidget& root) { return int(root.findChildren<QLabel*>().size()); }

// As many plain labels as the settings show, in one column, made, laid out and drawn.
void bareWindow(int labels, QImage& image) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    for (int i = 0; i < labels; ++i) column->addWidget(new QLabel(QStringLiteral("Follow the playhead while playing")));
    window.resize(studio::SettingsView::contentWidth, studio::SettingsView::contentHeight);
    column->activate();
    paintInto(window, image);
}

void plainRows(int labels) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    for (int i = 0; i < labels; ++i) column->addWidget(new QLabel(QStringLiteral("Run plug-ins in their own processes")));
    page.resize(studio::SettingsView::contentWidth, studio::SettingsView::contentHeight);
    column->activate();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    studio::Session::setRunningTests(true);
    QApplication app(argc, argv);
    bench::StudioSession rig;
    studio::Preferences& preferences = *rig.preferences;
    studio::Session& session = *rig.session;

    QImage image(studio::SettingsView::contentWidth, studio::SettingsView::contentHeight, QImage::Format_ARGB32_Premultiplied);
    constexpr int rounds = 40;

    Pair firstPaint;
    int shownLabels = 0;
    for (int round = 0; round < rounds; ++round) {
        preferences.set("settingsTab", std::string("recording"));
        firstPaint.ours.push_back(bench::timedUs([&] {
            studio::SettingsView view(session, nullptr);
            view.resize(studio::SettingsView::contentWidth, studio::SettingsView::contentHeight);
            view.layout()->activate();
            paintInto(view, image);
            shownLabels = labelCount(view);
        }));
        firstPaint.baseline.push_back(bench::timedUs([&] { bareWindow(shownLabels, image); }));
    }
    firstPaint.print("first paint of the window", 3);

    Pair tabSwitch;
    {
        studio::SettingsView view(session, nullptr);
        view.resize(studio::SettingsView::contentWidth, studio::SettingsView::contentHeight);
        const auto& tabs = studio::SettingsView::tabs();
        for (int round = 0; round < rounds; ++round) {
            const std::string& next = tabs[std::size_t(round) % tabs.size()].id;
            int labels = 0;
            tabSwitch.ours.push_back(bench::timedUs([&] {
                view.tab.set(next);
                view.layout()->activate();
                if (QLayout* inner = view.page()->layout()) inner->activate();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }));
            labels = labelCount(*view.page());
            tabSwitch.baseline.push_back(bench::timedUs([&] { plainRows(labels); }));
        }
    }
    tabSwitch.print("tab switch (page rebuilt, laid out)", 3);

    {
        preferences.set("settingsTab", std::string("transport"));
        studio::SettingsView view(session, nullptr);
        view.resize(studio::SettingsView::contentWidth, studio::SettingsView::contentHeight);
        view.layout()->activate();
        paintInto(view, image);
        const auto before = studio::boundPreferenceReads.load();
        for (int i = 0; i < 100; ++i) paintInto(view, image);
        std::printf("%-40s %10llu reads  (target 0)\n", "preference reads in 100 repaints",
                    static_cast<unsigned long long>(studio::boundPreferenceReads.load() - before));
    }
    return 0;
}
