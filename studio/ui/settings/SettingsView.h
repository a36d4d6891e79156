#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "studio/ui/settings/BoundPreference.h"

class QVBoxLayout;

namespace quorl::studio {

class RemoteListener;
class Session;
class SettingsTabButton;

// The content of the settings window: a bar of eight tabs, a hairline, and the page of the
// selected tab. There is no Apply: every control stores its preference as it changes. The
// selected tab is the text under "settingsTab"; a text that names no tab shows Recording with
// no tab drawn as selected and stays stored until a tab is clicked. Switching tabs deletes the
// page and builds the next one, so lists are read afresh and a page's own state lives while its
// tab stays selected. Main thread only; the session outlives the view.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    SettingsView(Session& session, RemoteListener* remote, QWidget* parent = nullptr);
    ~SettingsView() override;

    struct Tab {
        std::string id;
        QString title;
        QString symbol; // a name of the studio's symbol set
    };
    // The eight tabs in the bar's order.
    static const std::vector<Tab>& tabs();
    // The page a stored tab text shows: the first of "transport", "appearance", "library",
    // "keyboard", "audio", "plugins" and "connections" it equals, else "recording".
    static std::string pageFor(const std::string& id);

    Session& session;
    RemoteListener* const remote;

    BoundPreference<std::string> recordButton;
    BoundPreference<std::int64_t> countInBars;
    BoundPreference<bool> countInOnPlay;
    BoundPreference<bool> autoArm;
    BoundPreference<std::int64_t> recordQuantize;
    BoundPreference<bool> followPlayhead;
    BoundPreference<bool> returnToStart;
    BoundPreference<double> metronomeLevel;
    BoundPreference<bool> musicalTyping;
    BoundPreference<bool> confirmDeletions;
    BoundPreference<std::string> tab;

    // The pages this view builds from its own preferences.
    QWidget* recording();
    QWidget* transport();
    QWidget* keyboard();

    // The page on show and the page id it was built for.
    QWidget* page() const { return page_; }
    const std::string& pageID() const { return pageID_; }
    const std::vector<SettingsTabButton*>& tabButtons() const { return tabButtons_; }

    // The design's content size; the window gives the view at least this much.
    static constexpr int contentWidth = 640;
    static constexpr int contentHeight = 440;
    QSize sizeHint() const override { return {contentWidth, contentHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelected();
    QWidget* makePage(const std::string& id);

    QVBoxLayout* column_;
    std::vector<SettingsTabButton*> tabButtons_;
    QPointer<QWidget> page_;
    std::string pageID_;
};

// One tab of the settings window's bar: its symbol over its title, 66 by 46 points, all of it
// clickable; the selected one is drawn in the accent on a raised rounded rectangle and says
// "selected" to assistive technology. Main thread only.
class SettingsTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTabButton(SettingsView::Tab tab, QWidget* parent = nullptr);
    const SettingsView::Tab tab;
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {66, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};

} // namespace quorl::studio
