#pragma once
// The save frame of the saved wizard configurations lives beside the use frame.
#include "uFrameUseConfigShared.h"
