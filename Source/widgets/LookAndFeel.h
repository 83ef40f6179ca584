#pragma once

// The panels' knob and menu look, and the window's default look with its typeface.
#include "lookandfeel/CustomSliderUI.h"
#include "lookandfeel/CustomComboBoxUI.h"
#include "lookandfeel/WindowLookAndFeelUI.h"
