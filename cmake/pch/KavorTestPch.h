// The product's precompiled headers plus GoogleTest and GoogleMock, for the test programs.
#pragma once

#include "KavorPch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
