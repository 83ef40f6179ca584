#pragma once

// The panels' knob and menu look.
#include "lookandfeel/CustomSliderUI.h"
#include "lookandfeel/CustomComboBoxUI.h"
