// Setting and removing macros: one control that moves several device parameters, each
// within a range of its own.

#include "core/interface/edits/CallFrame.h"

using quorl::foundation::EntityId;
using quorl::interface::protect;
using quorl::interface::frame::given;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// Shared by both calls, so setting and removing a macro carry the same origin.
constexpr const char* kMacroOrigin = "native-ui.macro";

} // namespace

extern "C" {

// Builds the complete macro from the arguments and commits it as a single command. The targets
// given are the command's whole list, so a null `targets` with a count of 0 makes a macro that
// moves nothing.
quorl_status quorl_project_set_macro(quorl_project* project, uint64_t base_revision, const char* macro_id,
                                     const char* name, double value, const quorl_macro_target* targets,
                                     size_t target_count, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The value and the ranges are the project's to judge.
        if (project == nullptr || !given(macro_id) || !given(name) || !given(key) ||
            (targets == nullptr && target_count != 0))
            return required(result, "Macro, name and key are required");
        domain::Macro macro{EntityId(macro_id), name, value, {}};
        macro.targets.reserve(target_count);
        // A target without a device or parameter ends the call before anything is committed, so no
        // macro is stored with only part of its list.
        for (size_t i = 0; i < target_count; ++i) {
            const quorl_macro_target& target = targets[i];
            if (!given(target.processor_id) || !given(target.key))
                return required(result, "Each macro target needs a device and a parameter");
            // The range travels on as given: a minimum of 0.8 with a maximum of 0.2 is not refused
            // here.
            macro.targets.push_back({EntityId(target.processor_id), target.key, target.minimum, target.maximum});
        }
        std::vector<domain::Command> commands;
        commands.push_back(domain::SetMacro{std::move(macro)});
        return quorl::interface::frame::commitAll(*project, base_revision, key, std::move(commands), kMacroOrigin,
                                                  result);
    });
}

// The macro is not looked up first. An id the project does not hold still goes to the commit,
// whose answer becomes the result.
quorl_status quorl_project_remove_macro(quorl_project* project, uint64_t base_revision, const char* macro_id,
                                        const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(macro_id) || !given(key))
            return required(result, "Macro and key are required");
        std::vector<domain::Command> commands;
        commands.push_back(domain::RemoveMacro{EntityId(macro_id)});
        return quorl::interface::frame::commitAll(*project, base_revision, key, std::move(commands), kMacroOrigin,
                                                  result);
    });
}

} // extern "C"
