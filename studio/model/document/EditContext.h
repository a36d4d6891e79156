#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quorl::studio {

// The first refusal met by the edits of one context; later ones are dropped. Each API call has
// its own, so no call can take or clear another's.
class EditErrors {
public:
    void report(const std::string& message) {
        if (!first_ || first_->empty()) first_ = message;
    }
    const std::optional<std::string>& first() const { return first_; }
    std::optional<std::string> take() { return std::exchange(first_, std::nullopt); }

private:
    std::optional<std::string> first_;
};

// Who makes an edit and what becomes of it: the origin its history steps bear, the label that
// names them in place of each command's own, the client whose history group it is made for, and
// where its refusals go. The studio's own edits have origin "ui", no label, no group and show
// their refusals as notices; an API call makes one of its own for as long as it runs.
struct EditContext {
    std::string origin = "ui";
    std::optional<std::string> label;
    // The client connection's id number, the one an open history group is owned by.
    std::optional<std::uint64_t> group;
    // Takes the refusals; none shows each as a warning notice. Must outlive the edits.
    EditErrors* errors = nullptr;
};

} // namespace quorl::studio
