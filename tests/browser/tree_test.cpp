#include <gmock/gmock.h>

#include "browser_fixture.h"
