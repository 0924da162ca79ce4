#include "platform/subsys.h"
#include "tests/harness/harness.h"
