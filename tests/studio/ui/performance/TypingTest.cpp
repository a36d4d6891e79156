#include "tests/studio/ui/performance/PerformanceFixture.h"

#include <QGuiApplication>

using namespace quorl::studio;

namespace {

// The note keys by evdev number, in semitone order from A.
struct NoteKey {
    Qt::Key qt;
    quint32 evdev;
};
const NoteKey noteKeys[] = {{Qt::Key_A, 30},         {Qt::Key_W, 17},         {Qt::Key_S, 31}, {Qt::Key_E, 18},
                            {Qt::Key_D, 32},         {Qt::Key_F, 33},         {Qt::Key_T, 20}, {Qt::Key_G, 34},
                            {Qt::Key_Y, 21},         {Qt::Key_H, 35},         {Qt::Key_U, 22}, {Qt::Key_J, 36},
                            {Qt::Key_K, 37},         {Qt::Key_O, 24},         {Qt::Key_L, 38}, {Qt::Key_P, 25},
                            {Qt::Key_Semicolon, 39}, {Qt::Key_Apostrophe, 40}};
constexpr NoteKey keyZ{Qt::Key_Z, 44}, keyX{Qt::Key_X, 45}, keyC{Qt::Key_C, 46}, keyV{Qt::Key_V, 47};
constexpr quint32 capsEvdev = 58;

class Typing : public PerformanceFixture {
protected:
    void tap(const NoteKey& k, bool repeat = false) {
        press(k.qt, k.evdev, true, repeat);
        release(k.qt, k.evdev, true, repeat);
    }
    MusicalKeyboard& keyboard() { return session->keyboard(); }
};

// Each physical key plays its semitone above the base, at the keyboard's velocity on channel 0,
// and its release ends it; neither reaches the focused view.
TEST_F(Typing, EveryNoteKeyPlaysItsSemitoneAboveTheBase) {
    for (int octaves : {-5, 4}) { // bases 0 and 108: the lowest and highest the octave keys reach
        keyboard().shiftOctave(octaves - (keyboard().baseNote - 60) / 12);
        const int base = keyboard().baseNote;
        for (int semitone = 0; semitone < 18; ++semitone) {
            tap(noteKeys[semitone]);
            EXPECT_EQ(auditions(), (std::vector<Audition>{{base + semitone, 100, true}, {base + semitone, 0, false}}))
                << "base " << base << ", semitone " << semitone;
        }
    }
    EXPECT_TRUE(catcher->pressed.empty());
    EXPECT_TRUE(catcher->released.empty());
}

// The octave and velocity keys step to their limits and stay there; an auto-repeat moves nothing.
TEST_F(Typing, OctaveAndVelocityKeysStepToTheirLimits) {
    struct Case {
        NoteKey key;
        int MusicalKeyboard::*field;
        std::vector<int> values;
    };
    const Case cases[] = {{keyX, &MusicalKeyboard::baseNote, {72, 84, 96, 108, 108}},
                          {keyZ, &MusicalKeyboard::baseNote, {48, 36, 24, 12, 0, 0}},
                          {keyV, &MusicalKeyboard::velocity, {120, 127, 127}},
                          {keyC, &MusicalKeyboard::velocity, {80, 60, 40, 20, 7, 7}}};
    for (const Case& c : cases) {
        keyboard().baseNote = 60;
        keyboard().velocity = 100;
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            tap(c.key);
            seen.push_back(keyboard().*c.field);
        }
        EXPECT_EQ(seen, c.values);
        tap(c.key, true);
        EXPECT_EQ(keyboard().*c.field, c.values.back());
    }
    keyboard().baseNote = 60;
    press(keyZ.qt, keyZ.evdev);
    for (int i = 0; i < 4; ++i) press(keyZ.qt, keyZ.evdev, true, true);
    release(keyZ.qt, keyZ.evdev);
    EXPECT_EQ(keyboard().baseNote, 48);
    EXPECT_TRUE(catcher->pressed.empty());
    EXPECT_TRUE(auditions().empty());
}

// A held key ends the pitch it started, whatever the octave did meanwhile; auto-repeats of a
// held key change nothing and never end it early.
TEST_F(Typing, AHeldNoteEndsOnItsOwnPitchAndSurvivesAutoRepeat) {
    press(Qt::Key_A, 30);
    for (int i = 0; i < 3; ++i) {
        release(Qt::Key_A, 30, true, true);
        press(Qt::Key_A, 30, true, true);
    }
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 100, true}}));
    tap(keyX);
    release(Qt::Key_A, 30);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 0, false}}));
    press(Qt::Key_A, 30);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{72, 100, true}}));
    release(Qt::Key_A, 30);
    // Only the octave key's release passes on: it held no note.
    EXPECT_TRUE(catcher->pressed.empty());
    EXPECT_EQ(catcher->released, (std::vector<int>{Qt::Key_X}));
}

// Caps lock going off ends every held note at once; the keys' own releases then pass on.
TEST_F(Typing, CapsLockOffEndsHeldNotesAndLaterReleasesPassOn) {
    press(Qt::Key_A, 30);
    press(Qt::Key_S, 31);
    auditions();
    // X reports the modifiers as they were: the lock bit is still set on the press that clears it.
    key(QEvent::KeyPress, Qt::Key_CapsLock, capsEvdev, true);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 0, false}, {62, 0, false}}));
    EXPECT_TRUE(keyboard().held.empty());
    EXPECT_FALSE(keyboard().isActive());
    release(Qt::Key_A, 30, false);
    release(Qt::Key_S, 31, false);
    EXPECT_EQ(catcher->released, (std::vector<int>{Qt::Key_A, Qt::Key_S}));
    EXPECT_TRUE(auditions().empty());
}

// No note where typing must not play: Control held (Qt's Ctrl is the design's Command), the
// preference off, or caps lock up without the preview.
TEST_F(Typing, NothingPlaysWithControlThePreferenceOffOrCapsLockUp) {
    key(QEvent::KeyPress, Qt::Key_A, 30, true, false, Qt::ControlModifier);
    key(QEvent::KeyRelease, Qt::Key_A, 30, true, false, Qt::ControlModifier);
    EXPECT_TRUE(auditions().empty());
    EXPECT_TRUE(keyboard().held.empty());
    catcher->released.clear();

    preferences->set("pref.musicalTypingWithCapsLock", false);
    EXPECT_FALSE(keyboard().isActive());
    press(Qt::Key_K, 37);
    release(Qt::Key_K, 37);
    keyboard().setPreviewActive(true);
    EXPECT_FALSE(keyboard().isActive());
    press(Qt::Key_K, 37);
    release(Qt::Key_K, 37);
    EXPECT_TRUE(auditions().empty());
    EXPECT_EQ(catcher->released, (std::vector<int>{Qt::Key_K, Qt::Key_K}));

    preferences->set("pref.musicalTypingWithCapsLock", true);
    EXPECT_TRUE(keyboard().isActive());
    keyboard().setPreviewActive(false);
    press(Qt::Key_K, 37, false);
    EXPECT_TRUE(auditions().empty());
}

// Losing the application's activation ends every held note, and nothing is held afterwards.
TEST_F(Typing, DeactivationEndsEveryHeldNote) {
    press(Qt::Key_A, 30);
    press(Qt::Key_D, 32);
    auditions();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(auditions(), (std::vector<Audition>{{60, 0, false}, {64, 0, false}}));
    EXPECT_TRUE(keyboard().held.empty());
    EXPECT_TRUE(keyboard().sounding.empty());
}

// The model notifies on every real change, and on none when a value stays.
TEST_F(Typing, TheKeyboardNotifiesOnlyRealChanges) {
    QSignalSpy changes(&keyboard(), &MusicalKeyboard::changed);
    keyboard().shiftOctave(-6);
    keyboard().shiftOctave(-1); // already at 0
    keyboard().shiftVelocity(-9);
    keyboard().updateCapsLock(0);
    keyboard().setPreviewActive(false);
    EXPECT_EQ(changes.count(), 2);
    keyboard().press(KeyCodes::a, 0);
    (void)keyboard().release(KeyCodes::s);
    (void)keyboard().releaseAll();
    EXPECT_EQ(changes.count(), 5);
    session->transport().liveNote(64, 90, true);
    EXPECT_EQ(keyboard().sounding, (std::set<int>{64}));
    EXPECT_EQ(changes.count(), 6);
}

} // namespace
