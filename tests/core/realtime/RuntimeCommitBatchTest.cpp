/*
 * Runs acceptsValue over a table of parameter, value and expected verdict. Each row becomes one
 * test instance, so a wrong verdict is reported by itself and the other rows still run. A new
 * limit needs only new rows, best as a pair on either side of the edge.
 */
#include "core/realtime/RuntimeCommitBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using quorl::realtime::acceptsValue;
using quorl::realtime::RuntimeParameter;

struct ValueCase {
    RuntimeParameter parameter;
    double value;
    bool accepted;
    // GoogleTest finds this by argument-dependent lookup and uses it to name a failing row;
    // without it the struct would print as raw bytes.
    friend void PrintTo(const ValueCase& c, std::ostream* os) {
        *os << "parameter " << static_cast<int>(c.parameter) << " value " << c.value;
    }
};

class ParameterRange : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParameterRange, AcceptsOnlyFiniteValuesInsideTheRange) {
    const auto [parameter, value, accepted] = GetParam();
    EXPECT_EQ(acceptsValue(parameter, value), accepted) << static_cast<int>(parameter) << " " << value;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN has its own rows because every ordered comparison with it is false, so a check that only
// refuses value < low or value > high would let it through. MasterGain pins both edges: 24 and
// -144 pass, 25 and -144.5 do not.
INSTANTIATE_TEST_SUITE_P(
    Values, ParameterRange,
    ::testing::Values(ValueCase{RuntimeParameter::Gain, 200.0, true}, ValueCase{RuntimeParameter::Gain, kNaN, false},
                      ValueCase{RuntimeParameter::Gain, -kInf, false}, ValueCase{RuntimeParameter::Mute, 1.0, true},
                      ValueCase{RuntimeParameter::Mute, 0.5, false}, ValueCase{RuntimeParameter::Trim, -144.0, true},
                      ValueCase{RuntimeParameter::Trim, 200.0, false}, ValueCase{RuntimeParameter::Pan, -1.0, true},
                      ValueCase{RuntimeParameter::Pan, 1.5, false}, ValueCase{RuntimeParameter::Pan, kNaN, false},
                      ValueCase{RuntimeParameter::SoloSilenced, 0.0, true},
                      ValueCase{RuntimeParameter::SoloSilenced, 2.0, false},
                      ValueCase{RuntimeParameter::MasterGain, 24.0, true},
                      ValueCase{RuntimeParameter::MasterGain, 25.0, false},
                      ValueCase{RuntimeParameter::MasterGain, -144.0, true},
                      ValueCase{RuntimeParameter::MasterGain, -144.5, false},
                      ValueCase{static_cast<RuntimeParameter>(9), 0.0, false}));
