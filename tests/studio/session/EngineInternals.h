#pragma once

// The engine's internals, for the tests that reach into the project or drive a scripted device.
// Qt's `emit` and `slots` keywords would rename their members, and Qt may already be included
// (by the test, or by a source compiled before it in the same batch), so the two macros are
// set aside around them.
#pragma push_macro("emit")
#pragma push_macro("slots")
#undef emit
#undef slots
#include "core/interface/ProjectHandle.h"
#include "core/platform/ScriptedAudioDevice.h"
#pragma pop_macro("slots")
#pragma pop_macro("emit")
