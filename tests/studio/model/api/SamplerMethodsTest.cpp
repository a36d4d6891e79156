// The sampler through the API on the real session and engine: samplers added once per track,
// patches read and replaced in their JSON form, zones laid out key by key, and slicing.

#include "tests/studio/model/api/ClipMethodsFixture.h"

#include "studio/model/devices/sampler/SamplerPatch.h"

namespace apitest {
namespace {

// Calls the sampler methods by name through the fixture's ok and refusal helpers, then checks the
// outcome in three places: the JSON reply, the patch held in session state and the step history.
// Each test first adds a sampler to track b and keeps the returned id, because later calls address
// the device by it. patchOf links that id back to session state, so a reply is not taken as proof
// that the patch changed. Comparing steps() before and after a call shows whether it committed
// anything, which is how no-op edits are told from real ones.
class SamplerMethods : public ClipMethodsFixture {
protected:
    // Returns the patch by value, so a result held by a test does not follow later edits; call it
    // again after each change.
    quorl::studio::SamplerPatch patchOf(const std::string& id) {
        for (const quorl::studio::Processor& device : session->state().processors.notes())
            if (device.id == id) return session->devices().samplerPatch(device);
        // ADD_FAILURE records the failure and carries on, which a function that returns a value
        // needs: the ASSERT macros return nothing and would not compile here. The caller then gets
        // a default patch.
        ADD_FAILURE() << "no device " << id;
        return {};
    }
    std::string source() { return clipNamed(audio).sourceID; }
};

TEST_F(SamplerMethods, ATrackGetsOneSamplerWhosePatchIsReadAndReplacedWhole) {
    EXPECT_EQ(refusal("sampler.add", {{"trackId", bus}}), "invalidParams: Buses take effects only");
    // A patch given as null is refused, while leaving the key out is accepted, as the add on the
    // keys track below shows.
    EXPECT_EQ(refusal("sampler.add", {{"trackId", b}, {"patch", nullptr}}),
              "invalidParams: patch must be an object (see sampler.get)");
    // Seventeen zones is one over the limit. The refusal must also leave track b without a
    // sampler, or the next add would return that one and its four voices would never be set.
    json zones = json::array();
    for (int i = 0; i < 17; ++i) zones.push_back({{"source", "@keys"}});
    EXPECT_EQ(refusal("sampler.add", {{"trackId", b}, {"patch", {{"zones", zones}}}}),
              "invalidParams: A sampler holds up to 16 zones; this patch has 17");

    const json added = ok("sampler.add", {{"trackId", b}, {"patch", {{"voices", 4}}}});
    const std::string id = added.at("id");
    EXPECT_TRUE(id.starts_with("sampler-")) << id;
    EXPECT_EQ(head().label, "Add Sampler");
    EXPECT_EQ(patchOf(id).voices, 4);
    // A second sampler is the first one, unchanged, with no step.
    const std::size_t before = steps();
    // The patch sent along is dropped when the track already has a sampler: 9 is asked for, 4
    // stays.
    EXPECT_EQ(ok("sampler.add", {{"trackId", b}, {"patch", {{"voices", 9}}}}).at("id"), id);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(patchOf(id).voices, 4);
    // An instrument track's instrument is replaced.
    session->devices().addInstrument(quorl::studio::BuiltInInstrument::tovin, keys);
    // Makes sure there is an instrument to replace; without it the add below would not exercise
    // the replacement, which has its own step label.
    ASSERT_TRUE(session->devices().instrument(keys).has_value());
    ok("sampler.add", {{"trackId", keys}});
    EXPECT_EQ(head().label, "Instrument: Sampler");

    const json got = ok("sampler.get", {{"trackId", b}});
    EXPECT_EQ(got.at("id"), id);
    EXPECT_EQ(got.at("trackId"), b);
    EXPECT_EQ(got.at("bypassed"), false);
    EXPECT_EQ(got.at("playheads"), json::array());
    EXPECT_EQ(got.at("patch").at("voices"), 4);
    // The same sampler can be asked for by track or by device id, and both must give the same
    // patch.
    EXPECT_EQ(ok("sampler.get", {{"id", id}}).at("patch"), got.at("patch"));

    // The patch as read comes back unchanged: no step.
    const std::size_t unchanged = steps();
    EXPECT_EQ(ok("sampler.set", {{"id", id}, {"patch", got.at("patch")}}).at("id"), id);
    EXPECT_EQ(steps(), unchanged);
    // Keys left out take a new patch's values, not the sampler's.
    ok("sampler.set", {{"id", id}, {"patch", {{"zones", json::array({{{"source", source()}, {"root", 48}}})}}}});
    EXPECT_EQ(head().label, "Edit Sampler");
    const quorl::studio::SamplerPatch now = patchOf(id);
    // Compared with a default-constructed patch rather than a number, so the test follows the
    // default. It tells replacing from merging only while that default differs from the 4 set
    // earlier.
    EXPECT_EQ(now.voices, quorl::studio::SamplerPatch{}.voices);
    ASSERT_EQ(now.zones.size(), 1U);
    EXPECT_EQ(now.zones[0].source, source());
    EXPECT_EQ(now.zones[0].root, 48);

    EXPECT_EQ(refusal("sampler.set", {{"id", id}}), "invalidParams: patch is required");
    // One unknown mode value refuses the whole patch, with the same general message and no hint at
    // the key.
    EXPECT_EQ(refusal("sampler.set", {{"id", id}, {"patch", {{"mode", "chords"}}}}),
              "invalidParams: patch must be a sampler patch object (see sampler.get)");
    EXPECT_EQ(refusal("sampler.get", {{"id", "sampler-none"}}), "notFound: No sampler sampler-none");
    EXPECT_EQ(refusal("sampler.get", {{"trackId", a}}), "notFound: That track has no sampler");
}

TEST_F(SamplerMethods, ZonesAreLaidOutKeyByKeyAndKeysAreChecked) {
    const std::string id = ok("sampler.add", {{"trackId", b}}).at("id");
    // The reply's zones is the count after the addition, so it runs 1, 2, 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ok("sampler.addZone", {{"id", id}, {"sourceId", "@keys"}}).at("zones"), i + 1);
    EXPECT_EQ(head().label, "Add Zone \u201CSample\u201D");
    auto zones = patchOf(id).zones;
    ASSERT_EQ(zones.size(), 3U);
    // With no keys given, the first zone takes key 60 and the next ones 61 and 62, each one key
    // wide with its root on that key.
    const std::tuple<int, int, int> laid[]{{60, 60, 60}, {61, 61, 61}, {62, 62, 62}};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::make_tuple(zones[i].low, zones[i].high, zones[i].root), laid[i]) << i;

    // Only one end counts as none; two ends in any order make a range.
    ok("sampler.addZone", {{"id", id}, {"sourceId", source()}, {"low", 10}});
    // 72.9 is cut to 72 and the ends are put in order, giving 48 to 72. The given root is kept
    // instead of following the low key.
    ok("sampler.addZone", {{"id", id}, {"sourceId", source()}, {"low", 72.9}, {"high", 48}, {"root", 50}});
    zones = patchOf(id).zones;
    EXPECT_EQ(std::make_tuple(zones[3].low, zones[3].high), std::make_tuple(63, 63));
    EXPECT_EQ(std::make_tuple(zones[4].low, zones[4].high, zones[4].root), std::make_tuple(48, 72, 50));
    // A zone from an audio source is labelled with its file name without the extension, whereas an
    // "@keys" zone is called "Sample".
    EXPECT_EQ(head().label, "Add Zone \u201C" + std::filesystem::path(session->state().source(source())->path).stem().string() +
                                "\u201D");

    // Five zones exist at this point; the count at the end of the test relies on that.
    const std::size_t before = steps();
    struct Refusal {
        json params;
        std::string message;
    };
    const Refusal refusals[]{
        {{{"sourceId", "audio-source-99"}}, "notFound: Unknown audio source audio-source-99"},
        {{{"sourceId", "@keys"}, {"low", 0}, {"high", 128}}, "invalidParams: Keys are 0\u2013127"},
        {{{"sourceId", "@keys"}, {"root", -1}}, "invalidParams: Keys are 0\u2013127"},
        {{{"sourceId", "@keys"}, {"low", "$nan"}, {"high", 3}}, "invalidParams: \u201Clow\u201D must be a number"},
    };
    for (const Refusal& r : refusals) {
        // Works on a copy, since the id is added to it, and the failure text can still print the
        // row as written.
        json params = r.params;
        nanify(params);
        params["id"] = id;
        EXPECT_EQ(refusal("sampler.addZone", params), r.message) << r.params;
    }
    while (patchOf(id).zones.size() < 16) ok("sampler.addZone", {{"id", id}, {"sourceId", "@keys"}});
    const std::size_t full = steps();
    EXPECT_EQ(refusal("sampler.addZone", {{"id", id}, {"sourceId", "@keys"}}),
              "conflict: The sampler is full: it holds up to 16 zones");
    EXPECT_EQ(steps(), full);
    // Filling from 5 zones to 16 takes 11 steps, so the four refused calls in between must have
    // added none.
    EXPECT_EQ(full - before, 11U);
}

TEST_F(SamplerMethods, AZoneIsCutIntoEqualOrDetectedSlicesEachOnAKeyOfItsOwn) {
    const std::string id = ok("sampler.add", {{"trackId", b}}).at("id");
    // The zone starts one key wide and looping, so that slicing visibly changes both its upper key
    // and its loop mode.
    ok("sampler.set", {{"id", id},
                       {"patch", {{"zones", json::array({{{"source", "@keys"}, {"root", 60}, {"low", 60}, {"high", 60},
                                                          {"loop", "fwd"}}})}}}});
    // "@keys" plays 172800 frames when its end is 0; a count wins over a sensitivity.
    const json cut = ok("sampler.slice", {{"id", id}, {"count", 8.9}, {"sensitivity", 1}});
    EXPECT_EQ(head().label, "Slice");
    EXPECT_EQ(cut.at("firstKey"), 60);
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 8; ++i) expected.push_back(172800 * i / 8);
    EXPECT_EQ(cut.at("slices").get<std::vector<std::int64_t>>(), expected);
    auto zone = patchOf(id).zones.at(0);
    EXPECT_EQ(zone.slices, expected);
    // Eight slices from key 60 need keys 60 to 67, so the upper key grows to 60 + 8 - 1.
    EXPECT_EQ(zone.high, 67);
    EXPECT_EQ(zone.loop, quorl::studio::SamplerPatch::LoopMode::off);

    // A count of 100 is held to 64 slices, which moves the upper key to 60 + 64 - 1 = 123.
    EXPECT_EQ(ok("sampler.slice", {{"id", id}, {"count", 100}}).at("slices").size(), 64U);
    EXPECT_EQ(patchOf(id).zones.at(0).high, 123);
    // One slice would be the whole zone, so 1 and 0 both clear the slices instead of storing a
    // single start.
    for (const int count : {1, 0})
        EXPECT_EQ(ok("sampler.slice", {{"id", id}, {"count", count}}).at("slices"), json::array()) << count;
    EXPECT_TRUE(patchOf(id).zones.at(0).slices.empty());

    // Detected slices stay within the zone and ascend.
    const json found = ok("sampler.slice", {{"id", id}, {"sensitivity", 1}});
    const auto starts = found.at("slices").get<std::vector<std::int64_t>>();
    EXPECT_LE(starts.size(), 64U);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    for (const std::int64_t at : starts) EXPECT_TRUE(at >= 0 && at < 172800) << at;

    // The sampler has one zone, at index 0, so 1 is just past the end and -1 is below the start.
    for (const int zoneIndex : {1, -1})
        EXPECT_EQ(refusal("sampler.slice", {{"id", id}, {"zone", zoneIndex}}),
                  "notFound: No zone " + std::to_string(zoneIndex));
}

} // namespace
} // namespace apitest
