/*
 * Checks macros, controls from 0 to 1 that move device parameters through a list of targets. The
 * tests edit macros through the session and then read the project state, the undo steps, the
 * notice and the values that reached a recording plug-in instance. The setup gives the device
 * synth a parameter model, which supplies the ranges, and that instance, which receives the scaled
 * values. Mapping is a mode between startMapping() and stopMapping() in which a moved control
 * becomes a target of the chosen macro.
 */
#include "tests/studio/model/session/editing/EditingFixture.h"
#include "tests/studio/model/plugins/RecordingInstance.h"

using namespace quorl::studio;

class Macros : public EditingFixture {
protected:
    std::string keys;
    void SetUp() override {
        EditingFixture::SetUp();
        keys = track();
        ASSERT_TRUE(addPlugin(keys, "synth", "clap:instrument:test.synth", "Synth")) << noticeText();
        // Address 7 takes -60…0 (a level), 8 takes 0…1, 9 is unknown to the model.
        std::vector<std::unique_ptr<LiveParameter>> parameters;
        // The two ranges differ so that scaling shows: a position of 0.5 must arrive as -30 at
        // address 7 and as 0.5 at address 8.
        parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 7, .minimum = -60.0, .maximum = 0.0}));
        parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 8, .minimum = 0.0, .maximum = 1.0}));
        session->plugins().models["synth"] = std::make_unique<PluginModel>(std::move(parameters));
        session->plugins().instances["synth"] = recorder;
        session->refresh(); // its stored state applied, as after a load
    }
    // Created with the fixture, so it exists when SetUp() registers it even though it is declared
    // further down. The tests keep this pointer to read what the session sent.
    std::shared_ptr<test::RecordingInstance> recorder = std::make_shared<test::RecordingInstance>();
    // A macro without targets and with the value 0, so that adding it moves no parameter.
    std::string addNamed(const std::string& name) {
        const auto id = session->addMacro(name, {}, 0);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
    // An unknown id gives a marker text instead of dereferencing null, so the comparison fails
    // readably.
    std::string nameOf(const std::string& id) const { return session->macro(id) ? session->macro(id)->name : "<gone>"; }
    double valueAt(std::uint64_t address) { return recorder->values[address]; }
};

// Numbering starts at the number of macros plus one and goes up past names in use; gaps below are
// not filled. With Macro 1 and Macro 3 the count gives 3, which is taken, so the result is Macro
// 4. With Macro 2 alone the count gives 2, also taken, so it is Macro 3.
TEST_F(Macros, UnnamedMacrosTakeTheFirstFreeNumberFromTheCount) {
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    };
    for (const Case& c : {Case{{"Macro 1", "Macro 3"}, "Macro 4"}, Case{{"Macro 1", "Macro 2"}, "Macro 3"},
                          Case{{"Macro 2"}, "Macro 3"}, Case{{}, "Macro 1"}}) {
        // Clears the macros of the case before, since both their count and their names affect the
        // next number. The id is copied first so that it outlives the macro being removed.
        while (!session->state().macros.notes().empty())
            session->removeMacro(std::string(session->state().macros.notes().front().id));
        for (const auto& name : c.existing) addNamed(name);
        const auto id = session->addMacro(std::nullopt, {}, 0);
        ASSERT_TRUE(id);
        EXPECT_EQ(nameOf(*id), c.expected);
        EXPECT_EQ(id->rfind("macro-", 0), 0u);
        EXPECT_EQ(newest().label, "Add Macro");
    }
}

TEST_F(Macros, ValuesAreHeldToZeroToOne) {
    // A starting value outside the range is moved to its nearer end, and the macro is still made.
    EXPECT_DOUBLE_EQ(session->macro(*session->addMacro("A", {}, 1.7))->value, 1.0);
    EXPECT_DOUBLE_EQ(session->macro(*session->addMacro("B", {}, -0.2))->value, 0.0);
    const auto id = addNamed("C");
    // A value of 3 is accepted and held to 1, so the call reports success; an unknown macro makes
    // it fail.
    EXPECT_TRUE(session->setMacroValue(id, 3.0));
    EXPECT_DOUBLE_EQ(session->macro(id)->value, 1.0);
    EXPECT_FALSE(session->setMacroValue("macro-unknown", 0.5));
}

TEST_F(Macros, NamesAreCutTo64BytesOnACharacterBoundary) {
    const auto id = addNamed("Sweep");
    const std::size_t before = steps();
    // The current name and an empty name are both ignored without a step.
    session->renameMacro(id, "Sweep");
    session->renameMacro(id, "");
    EXPECT_EQ(steps(), before);
    session->renameMacro(id, std::string(70, 'x'));
    EXPECT_EQ(nameOf(id), std::string(64, 'x'));
    EXPECT_EQ(newest().label, "Rename Macro");
    // 63 ASCII bytes then a two-byte letter: the letter would cross the limit and is dropped.
    session->renameMacro(id, std::string(63, 'y') + "\u00E9\u00E9");
    EXPECT_EQ(nameOf(id), std::string(63, 'y'));
    // A line break is not cut out: the whole rename is refused with a warning and the earlier name
    // stays.
    session->renameMacro(id, "Two\nLines");
    EXPECT_EQ(nameOf(id), std::string(63, 'y'));
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    // The long name on a new macro is cut the same way.
    EXPECT_EQ(nameOf(addNamed(std::string(66, 'z'))), std::string(64, 'z'));
}

TEST_F(Macros, PromptRenameTrimsAndRenames) {
    const auto id = addNamed("Sweep");
    // The answers to the three prompts below, in order: a name with blanks and tabs around it, a
    // cancel, and blanks alone.
    prompter.texts = {std::string(" \tWide \t"), std::nullopt, std::string("  ")};
    session->promptRenameMacro(id);
    EXPECT_EQ(nameOf(id), "Wide");
    const std::size_t before = steps();
    session->promptRenameMacro(id); // cancelled
    session->promptRenameMacro(id); // nothing left after trimming
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(prompter.asked.back(), "Rename Macro");
}

// Parameter positions between a target's ends, inverted too, in the parameter's own range.
TEST_F(Macros, TargetsMoveTheirParametersAcrossTheirRanges) {
    struct Case {
        double minimum, maximum, value, position;
    };
    // The position is minimum + (maximum - minimum) * value. The inverted case gives 0.8 - 0.6 *
    // 0.25 = 0.65, which is -60 + 39 = -21 at address 7. The last two cases use values of 2 and
    // -1, which must act as 1 and 0.
    for (const Case& c : {Case{0.2, 0.8, 0.5, 0.5}, Case{0.8, 0.2, 0.25, 0.65}, Case{0, 1, 1, 1},
                          Case{0.5, 1.0, 2.0, 1.0}, Case{0.0, 1.0, -1.0, 0.0}}) {
        session->applyMacroTargets({{"synth", "7", c.minimum, c.maximum}, {"synth", "8", c.minimum, c.maximum}},
                                   c.value);
        EXPECT_NEAR(valueAt(8), c.position, 1e-12) << c.minimum << "→" << c.maximum << " at " << c.value;
        EXPECT_NEAR(valueAt(7), -60.0 + 60.0 * c.position, 1e-9);
    }
    // Unknown addresses, keys that are no address and devices without a model are left out.
    recorder->values.clear();
    // The values sent by the cases above have been cleared, so an empty record shows that none of
    // these three targets was sent.
    session->applyMacroTargets({{"synth", "9", 0, 1}, {"synth", "x7", 0, 1}, {"other", "7", 0, 1}}, 1.0);
    EXPECT_TRUE(recorder->values.empty());
}

TEST_F(Macros, SettingTheValueIsOneStepNamedAfterTheMacro) {
    // The second target runs from 1 to 0, so one value moves the two controls opposite ways: at
    // 0.25 address 7 gets -60 + 15 = -45 and address 8 gets 1 - 0.25 = 0.75.
    const auto id = session->addMacro("Brightness", {{"synth", "7", 0.0, 1.0}, {"synth", "8", 1.0, 0.0}}, 0);
    ASSERT_TRUE(id);
    const std::size_t before = steps();
    EXPECT_TRUE(session->setMacroValue(*id, 0.25));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Brightness");
    EXPECT_DOUBLE_EQ(session->macro(*id)->value, 0.25);
    EXPECT_DOUBLE_EQ(valueAt(7), -45.0);
    EXPECT_DOUBLE_EQ(valueAt(8), 0.75);
    // The moved device's state is part of the same step, and its edits are spent.
    const Processor* synth = nullptr;
    for (const auto& processor : session->state().processors.notes())
        if (processor.id == "synth") synth = &processor;
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->pluginState, recorder->encodedState());
    EXPECT_FALSE(session->plugins().editedParameters.contains("synth"));
    // One undo is enough to bring the macro back to 0, because its value went in as a single step.
    session->undo();
    EXPECT_DOUBLE_EQ(session->macro(*id)->value, 0.0);
}

TEST_F(Macros, TargetListsChangeOnlyWhenTheyDiffer) {
    const auto id = addNamed("Cut");
    const Macro::Target target{"synth", "7", 0.2, 0.9};
    EXPECT_TRUE(session->setMacroTargets(id, {target}));
    EXPECT_EQ(newest().label, "Map Cut");
    const std::size_t before = steps();
    // Setting the same list again succeeds without a step. False is the answer for an unknown
    // macro and for a list that the engine refuses.
    EXPECT_TRUE(session->setMacroTargets(id, {target}));
    EXPECT_EQ(steps(), before);
    EXPECT_FALSE(session->setMacroTargets("macro-unknown", {target}));

    // Inverting swaps the two ends and leaves device and address alone. The target is then read
    // again for the removal, as it now runs from 0.9 to 0.2.
    session->invertMacroTarget(id, session->macro(id)->targets.front());
    EXPECT_EQ(session->macro(id)->targets, (std::vector<Macro::Target>{{"synth", "7", 0.9, 0.2}}));
    session->removeMacroTarget(id, session->macro(id)->targets.front());
    EXPECT_TRUE(session->macro(id)->targets.empty());

    // A device that does not exist is refused by the engine and changes nothing.
    EXPECT_FALSE(session->setMacroTargets(id, {{"nothing-here", "1", 0, 1}}));
    EXPECT_TRUE(session->macro(id)->targets.empty());
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
}

TEST_F(Macros, MappingAddsEachMovedControlOnceAndNotWhilePlaying) {
    const auto id = addNamed("Macro 1");
    session->mapMovedControl("synth", 7); // not mapping: nothing
    EXPECT_TRUE(session->macro(id)->targets.empty());
    session->startMapping(id);
    EXPECT_EQ(session->macroMapping(), id);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->text,
              "Mapping \u201CMacro 1\u201D: move the device controls it should move, then click Done");
    session->mapMovedControl("synth", 7);
    // A second move of the same control finds its target already listed and adds none. A new
    // target covers the full range from 0 to 1.
    session->mapMovedControl("synth", 7);
    EXPECT_EQ(session->macro(id)->targets, (std::vector<Macro::Target>{{"synth", "7", 0, 1}}));
    session->mapMovedControl("missing", 3);
    EXPECT_EQ(session->macro(id)->targets.size(), 1u);

    session->transport().startPlayback();
    play();
    // Address 8 is in the model and not yet mapped, so playback is what keeps it out of the list.
    session->mapMovedControl("synth", 8);
    session->transport().stopPlayback();
    EXPECT_EQ(session->macro(id)->targets.size(), 1u);

    session->stopMapping();
    EXPECT_FALSE(session->macroMapping());
    EXPECT_EQ(session->notice()->text, "\u201CMacro 1\u201D moves 1 control");
    const auto empty = addNamed("Empty");
    session->startMapping(empty);
    // No control was moved, so the count is zero and the notice uses the plural.
    session->stopMapping();
    // The literal is split because the E of Empty is also a hex digit; apart from the escape,
    // which takes exactly four digits, it is easier to read.
    EXPECT_EQ(session->notice()->text, "\u201C" "Empty\u201D moves 0 controls");
}

TEST_F(Macros, AutomatingAMacroShowsItsLaneOnTheMaster) {
    const auto id = addNamed("Wobble");
    session->automateMacro(id);
    // The lane is looked up under the master's id, and at() throws if there is no entry, which
    // also fails the test.
    EXPECT_EQ(session->visibleAutomation().at(std::string(masterID)), AutomationParameter::macro(id));
}
