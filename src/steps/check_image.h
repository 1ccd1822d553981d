// SPDX-License-Identifier: MIT
// The comparison at the heart of the image check.
#pragma once

#include <string_view>

namespace sm2::steps {

// True when the two digest texts are equal: the same length, and every
// character compared, in time that does not depend on where they differ.
bool SameDigestText(std::string_view a, std::string_view b);

}  // namespace sm2::steps
