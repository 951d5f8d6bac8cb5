// Calibration and adjustment commands.
#pragma once

#include "framework/MessageDefinition.h"
#include "framework/MessageFamilies.h"
