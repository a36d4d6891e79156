/*
 * Pins down which grant the in-memory authorizer reports: the earliest one made whose principal,
 * capability and scope fit the request, or a refusal with an empty grant id. Each test builds its
 * own authorizer, so numbering starts again at grant-1, and requests go through one helper that
 * packs them for the authorizer. Refusals are checked by message as well as by flag.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/adapters/InMemoryCapabilityAuthorizer.h"

namespace quorl::adapters {
namespace {

using application::AuthorizationDecision;
using application::Capability;
using application::PrincipalId;
using foundation::EntityId;

AuthorizationDecision ask(const InMemoryCapabilityAuthorizer& authorizer, const char* principal, Capability capability,
                          std::optional<EntityId> scope = std::nullopt) {
    return authorizer.authorize({PrincipalId(principal), capability, std::move(scope)});
}

TEST(InMemoryCapabilityAuthorizer, NumbersGrantsAndReportsTheFirstMatch) {
    InMemoryCapabilityAuthorizer authorizer;
    EXPECT_EQ(authorizer.grant(PrincipalId("ui"), Capability::ProjectRead, std::nullopt), "grant-1");
    EXPECT_EQ(authorizer.grant(PrincipalId("ui"), Capability::TrackParametersWrite, EntityId("a")), "grant-2");
    EXPECT_EQ(authorizer.grant(PrincipalId("ui"), Capability::TrackParametersWrite, std::nullopt), "grant-3");
    // An exact repeat of grant-1 is accepted and takes a number of its own, yet the first request
    // below must still report grant-1.
    EXPECT_EQ(authorizer.grant(PrincipalId("ui"), Capability::ProjectRead, std::nullopt), "grant-4");

    EXPECT_EQ(ask(authorizer, "ui", Capability::ProjectRead), (AuthorizationDecision{true, "grant-1", "Authorized"}));
    // Track a fits both grant-2 and the unscoped grant-3, and the earlier of the two is reported.
    EXPECT_EQ(ask(authorizer, "ui", Capability::TrackParametersWrite, EntityId("a")).grantId, "grant-2");
    // The scoped grant never matches another track or an unscoped request.
    EXPECT_EQ(ask(authorizer, "ui", Capability::TrackParametersWrite, EntityId("b")).grantId, "grant-3");
    EXPECT_EQ(ask(authorizer, "ui", Capability::TrackParametersWrite).grantId, "grant-3");
    EXPECT_EQ(ask(authorizer, "other", Capability::ProjectRead),
              (AuthorizationDecision{false, "", "No grant permits project.read"}));
    EXPECT_EQ(ask(authorizer, "ui", Capability::HistoryWrite).message, "No grant permits history.write");
}

TEST(InMemoryCapabilityAuthorizer, ScopedGrantAloneRefusesOtherTracksAndUnscopedRequests) {
    InMemoryCapabilityAuthorizer authorizer;
    authorizer.grant(PrincipalId("ui"), Capability::TrackParametersWrite, EntityId("a"));
    EXPECT_TRUE(ask(authorizer, "ui", Capability::TrackParametersWrite, EntityId("a")).allowed);
    // The second scope is an empty optional, a request that names no track.
    for (auto scope : {std::optional<EntityId>(EntityId("b")), std::optional<EntityId>()}) {
        AuthorizationDecision decision = ask(authorizer, "ui", Capability::TrackParametersWrite, scope);
        EXPECT_EQ(decision, (AuthorizationDecision{false, "", "No grant permits track.parameters.write"}));
    }
}

TEST(InMemoryCapabilityAuthorizer, TrackScopeOnOtherCapabilitiesThrowsAndUsesNoNumber) {
    InMemoryCapabilityAuthorizer authorizer;
    for (Capability c : {Capability::ProjectRead, Capability::StateSubscribe, Capability::ProjectStructureWrite,
                         Capability::HistoryWrite}) {
        try {
            authorizer.grant(PrincipalId("ui"), c, EntityId("a"));
            FAIL() << "expected an exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Track scope is only valid for track.parameters.write grants");
        }
        // The refused call must leave no grant behind, not even for the very scope it named.
        EXPECT_FALSE(ask(authorizer, "ui", c, EntityId("a")).allowed);
    }
    // Four refused calls came before this one, and the first accepted grant is still number 1.
    EXPECT_EQ(authorizer.grant(PrincipalId("ui"), Capability::ProjectRead, std::nullopt), "grant-1");
}

TEST(InMemoryCapabilityAuthorizer, UnknownCapabilityMatchesOnlyItsOwnValue) {
    InMemoryCapabilityAuthorizer authorizer;
    const auto unknown = static_cast<Capability>(9);
    authorizer.grant(PrincipalId("ui"), Capability::HistoryWrite, std::nullopt);
    // A value with no text of its own is reported as unknown instead of failing, and the
    // history.write grant does not cover it.
    EXPECT_EQ(ask(authorizer, "ui", unknown).message, "No grant permits unknown");
    authorizer.grant(PrincipalId("ui"), unknown, std::nullopt);
    EXPECT_EQ(ask(authorizer, "ui", unknown).grantId, "grant-2");
    // Matching goes by the enum value, so the grant for 9 must not let 10 through.
    EXPECT_FALSE(ask(authorizer, "ui", static_cast<Capability>(10)).allowed);
}

} // namespace
} // namespace quorl::adapters
