#pragma once

#include "tests/studio/model/api/ApiFixture.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace apitest {

// The real method table over a session on the null audio device, called the way the
// dispatcher calls it, for the client "ci" (origin "api:ci") with control. Renders (freezing)
// go to a data folder inside the test's own temporary folder.
class EditMethodsFixture : public ApiFixture {
protected:
    using json = nlohmann::json;
    using APIError = quorl::studio::APIError;

    EditMethodsFixture() {
        if (const char* data = std::getenv("XDG_DATA_HOME")) savedData_ = data;
        ::setenv("XDG_DATA_HOME", (socketFolder / "data").c_str(), 1);
    }
    ~EditMethodsFixture() override {
        if (savedData_) ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    void SetUp() override {
        ApiFixture::SetUp();
        ci = inProcess(std::make_shared<CapturingLink>(), "ci");
        ci->access = quorl::studio::APIClient::Access::control;
    }

    quorl::studio::APIMethods::Outcome call(const std::string& method, const json& params) {
        return server->methods().call(method, params, *ci);
    }
    // The result of a call that must succeed.
    json ok(const std::string& method, const json& params) {
        auto outcome = call(method, params);
        if (const auto* error = std::get_if<APIError>(&outcome)) {
            ADD_FAILURE() << method << " " << params.dump() << ": " << error->message;
            return nullptr;
        }
        return std::get<json>(outcome);
    }
    // "kind: message" of a call that must fail, or "succeeded".
    std::string refusal(const std::string& method, const json& params) {
        auto outcome = call(method, params);
        if (const auto* error = std::get_if<APIError>(&outcome))
            return std::string(APIError::name(error->kind)) + ": " + error->message;
        return "succeeded: " + std::get<json>(outcome).dump();
    }
    std::size_t steps() const { return session->history().size(); }
    const quorl::studio::HistoryEntry& head() const { return session->history().back(); }
    // The history position an object reply must carry.
    void expectPositioned(const json& reply) const {
        EXPECT_EQ(reply.at("revision"), session->state().revision) << reply.dump();
        EXPECT_EQ(reply.at("head"), session->historyHead()) << reply.dump();
    }
    const quorl::studio::Track& trackNamed(const std::string& id) const { return *session->state().track(id); }

    // The text with every "$key" replaced by its value, as JSON; a string "$nan" becomes a NaN
    // (only an in-process caller can send one).
    static json fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [key, value] : values)
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        json out = json::parse(text);
        nanify(out);
        return out;
    }
    static void nanify(json& value) {
        if (value.is_string() && value == "$nan") value = std::numeric_limits<double>::quiet_NaN();
        if (value.is_structured())
            for (auto& element : value) nanify(element);
    }

    std::shared_ptr<quorl::studio::APIClient> ci;

private:
    std::optional<std::string> savedData_;
};

} // namespace apitest
