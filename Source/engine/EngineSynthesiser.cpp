#include "EngineSynthesiser.h"

std::atomic<int> EngineSynthesiser::returnToHeldNote { 0 };
