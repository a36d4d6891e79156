#pragma once

#include "tests/studio/model/session/SessionFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSettings>
#include <QVariant>

#include <cstdlib>
#include <map>
#include <memory>

#include "studio/model/library/LibraryIndex.h"
#include "studio/ui/settings/SettingsView.h"
#include "studio/ui/settings/ThemedChoice.h"

// A session on the null audio device whose preferences live in the test's own INI file; the
// file is read back by a second reader, as the next launch would read it.
class SettingsFixture : public SessionFixture {
protected:
    using SettingsView = quorl::studio::SettingsView;

    // The shared library index, which the Library tab reads, runs on the test's services.
    // Home and configuration folders are the test's own: the library makes its default folder
    // under the music folder.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) kept_[name] = value;
        ::setenv("HOME", folder.filePath("home").toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8().constData(), 1);
        make();
        quorl::studio::LibraryIndex::useServices({preferences.get(), &timers, &background, &timers});
    }
    void TearDown() override {
        views.clear();
        quorl::studio::LibraryIndex::useServices({});
        session.reset();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            if (kept_.count(name)) ::setenv(name, kept_[name].c_str(), 1);
            else ::unsetenv(name);
        }
    }

    SettingsView& open() {
        views.push_back(std::make_unique<SettingsView>(*session, nullptr));
        views.back()->resize(SettingsView::contentWidth, SettingsView::contentHeight);
        views.back()->show();
        return *views.back();
    }

    // What the file holds now, through a reader of its own.
    QVariant stored(const char* key) {
        preferences->sync();
        QSettings reader(folder.filePath("prefs.ini"), QSettings::IniFormat);
        return reader.value(QLatin1String(key));
    }
    QStringList storedKeys() {
        preferences->sync();
        QSettings reader(folder.filePath("prefs.ini"), QSettings::IniFormat);
        return reader.allKeys();
    }

    template <class T> static T* named(QWidget& root, const QString& name) {
        for (T* widget : root.findChildren<T*>())
            if (widget->isVisibleTo(&root) && widget->accessibleName() == name) return widget;
        return nullptr;
    }
    static quorl::studio::ThemedChoiceButton* choice(QWidget& root, const QString& name) {
        for (auto* button : root.findChildren<quorl::studio::ThemedChoiceButton*>())
            if (button->isVisibleTo(&root) && button->name == name) return button;
        return nullptr;
    }
    static bool showsText(QWidget& root, const QString& text) {
        for (QLabel* label : root.findChildren<QLabel*>())
            if (label->isVisibleTo(&root) && label->text() == text) return true;
        return false;
    }
    // Runs an accessible menu item of a chooser, as a screen reader would.
    static void pickAccessibly(QWidget& chooser, const QString& title) {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(&chooser);
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* item = menu->child(i);
            if (item != nullptr && item->text(QAccessible::Name) == title) {
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return;
            }
        }
        FAIL() << "no item " << title.toStdString();
    }

    std::vector<std::unique_ptr<SettingsView>> views;

private:
    std::map<std::string, std::string> kept_;
};
