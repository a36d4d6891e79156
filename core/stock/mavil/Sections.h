#pragma once

// Where the synthesiser finds the built-in Delay and Reverb it runs as its "Trails" and "Halo"
// stages. It uses them only through the device interface: rows set by index, in-place
// processing, reset and the current transport.

#include "core/stock/Delay.h"
#include "core/stock/Reverb.h"
