// How much of a picture, or of its text, the image steps hold at a time: a
// few pieces of these sizes are all the memory a picture of any size takes.
#pragma once

#include <cstddef>

namespace sm2::steps {

// Whole groups of base64, so that each piece of the tail but the last
// turns into text of its own: 768 KiB, whose text is 1 MiB.
constexpr std::size_t kPicturePieceBytes = std::size_t{3} << 18;
constexpr std::size_t kTextPieceBytes = std::size_t{1} << 20;

}  // namespace sm2::steps
