#pragma once
// The folder and charset choosers live beside the file chooser.
#include "uFrameSelectFile.h"
