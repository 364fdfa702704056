#pragma once
// The nearest extended values (ties to even) of exact powers of ten.

#include <array>

#include "Extended.h"

namespace zivore::powers {

// 10^0 to 10^31.
extern const std::array<Extended, 32> kSmall;
// 10^(32 j) for j = 1 to 15, at index j - 1.
extern const std::array<Extended, 15> kMedium;
// 10^(512 j) for j = 1 to 9, at index j - 1.
extern const std::array<Extended, 9> kLarge;

}  // namespace zivore::powers
