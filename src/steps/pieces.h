// SPDX-License-Identifier: MIT
// How much of a picture, or of its text, the image steps hold at a time: a
// few pieces of these sizes are all the memory a picture of any size takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace sm2::steps {

// 768 KiB of picture makes about 1 MiB of text; the encoder carries a
// group begun in one piece into the next, so no size need be a multiple
// of three.
constexpr std::size_t kPicturePieceBytes = std::size_t{3} << 18;
constexpr std::size_t kTextPieceBytes = std::size_t{1} << 20;

// A buffer that a read fills, its bytes not set beforehand: what a read
// hands on it has written, and a small file touches no more of it than
// it needs.
class PieceBuffer {
 public:
  explicit PieceBuffer(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
  std::span<std::uint8_t> Span() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

}  // namespace sm2::steps
