// What the tests that run a scene program as a child share: the
// environment that turns on the validation layers, synchronisation
// validation included (their messages go to standard output), and the
// tolerance of one byte of a screenshot.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vitral::test {

inline const std::vector<std::string> VALIDATION = {
    "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
    "VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
};

inline bool near(uint8_t got, float want, float tol = 2.5f) { return std::fabs(got - want) <= tol; }

}  // namespace vitral::test
