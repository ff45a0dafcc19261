#pragma once
// The number of values of a pose: translation X Y Z, rotation X Y Z, radii A B C and ellipsoid
// rotation X Y Z. Every search box, particle position and device buffer is sized by it.

namespace veldor {

constexpr int kPoseDimensions = 12;

}  // namespace veldor
