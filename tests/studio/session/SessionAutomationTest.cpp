#include "tests/studio/session/CommandFixture.h"
