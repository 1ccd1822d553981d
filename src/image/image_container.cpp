// SPDX-License-Identifier: MIT
#include "image/image_container.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/endian.h"
#include "codec/der.h"
#include "record/cipher_record.h"

namespace sm2::image {
namespace {

// The size that a DER header at the front gives the record, the header
// included, where it is a SEQUENCE header the record's reader takes as it
// stands: nothing where the front holds no whole header yet, or another.
std::optional<std::uint64_t> RecordSize(ByteSpan front) {
  if (front.size() < 2 || front[0] != der::kSequence) return std::nullopt;
  std::uint8_t first = front[1];
  if (first < 0x80) return 2 + std::uint64_t{first};
  std::size_t count = first & 0x7f;
  if (count == 0 || count > 4 || front.size() < 2 + count || front[2] == 0) return std::nullopt;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length = length << 8 | front[2 + i];
  if (length < 0x80) return std::nullopt;
  return 2 + count + length;
}

}  // namespace

Result<Sealer> Sealer::Seal(const crypto::PublicKey& key, ByteSpan head,
                            const std::string& pictureName, const crypto::RandomSource& random) {
  if (head.size() < kSealedHeadBytes) {
    return Error(pictureName + " holds " + std::to_string(head.size()) + " bytes; at least " +
                 std::to_string(kSealedHeadBytes) + " are needed");
  }
  ASSIGN_OR_RETURN(Bytes record,
                   record::EncryptToRecord(key, head.first(kSealedHeadBytes), random));
  Sealer sealer(std::move(record));
  sealer.recordLength_ = static_cast<std::uint32_t>(sealer.record_.size());
  return sealer;
}

void Sealer::AddTail(ByteSpan tail, Bytes& text) {
  if (!record_.empty()) {
    encoder_.Add(record_, text);
    record_.clear();
  }
  encoder_.Add(tail, text);
}

void Sealer::Finish(Bytes& text) {
  AddTail({}, text);
  std::array<std::uint8_t, kLengthBytes> length{};
  StoreLittleEndian32(recordLength_, length.data());
  encoder_.Add(length, text);
  encoder_.Finish(text);
}

Restorer::Restorer(const crypto::PrivateKey& key, std::optional<std::uint32_t> recordLength)
    : key_(key), split_(recordLength), splitKnown_(recordLength.has_value()) {}

Result<Bytes> Restorer::Open(std::uint64_t recordLength) const {
  // Bytes behind the record's own end are no part of it, so the front
  // opens as the whole container would, unless the record reaches past it.
  std::optional<std::uint64_t> size = RecordSize(front_);
  if (size && *size > kRecordRoom && *size <= recordLength) {
    return Error("cipher record of " + std::to_string(*size) + " bytes; at most " +
                 std::to_string(kRecordRoom) + " are opened");
  }
  auto record = ByteSpan(front_).first(std::min<std::uint64_t>(recordLength, front_.size()));
  return record::DecryptFromRecord(key_, record);
}

void Restorer::TakeFront(ByteSpan decoded) {
  std::size_t taken = std::min(decoded.size(), kRecordRoom - front_.size());
  front_.insert(front_.end(), decoded.begin(),
                decoded.begin() + static_cast<std::ptrdiff_t>(taken));
  if (!splitKnown_ && !split_) {
    std::optional<std::uint64_t> size = RecordSize(front_);
    if (size && *size <= kRecordRoom) split_ = size;
  }
  if (split_ && !head_ && front_.size() >= std::min<std::uint64_t>(*split_, kRecordRoom)) {
    head_ = Open(*split_);
    given_ = *split_;
  }
}

Restorer::Picture Restorer::Add(ByteSpan text) {
  Picture picture;
  // The last four bytes of the piece before stay: they may be L.
  if (decoded_.size() > kLengthBytes) {
    std::size_t dropped = decoded_.size() - kLengthBytes;
    std::memmove(decoded_.data(), decoded_.data() + dropped, kLengthBytes);
    decoded_.resize(kLengthBytes);
    base_ += dropped;
  }
  std::size_t before = decoded_.size();
  if (!decoder_.Add(text, decoded_)) return picture;  // Finish reports it
  TakeFront(ByteSpan(decoded_).subspan(before));
  if (!head_ || !head_->Ok()) return picture;
  if (!headGiven_) {
    picture.head = **head_;
    headGiven_ = true;
  }
  // The tail's bytes but the last four known so far.
  std::uint64_t end = base_ + decoded_.size();
  std::uint64_t from = std::max(given_, base_);
  if (end >= kLengthBytes && end - kLengthBytes > from) {
    std::uint64_t until = end - kLengthBytes;
    picture.tail = ByteSpan(decoded_).subspan(static_cast<std::size_t>(from - base_),
                                              static_cast<std::size_t>(until - from));
    given_ = until;
  }
  return picture;
}

Result<std::optional<std::uint32_t>, RestoreError> Restorer::Finish() {
  using Stage = RestoreError::Stage;
  if (auto decoded = decoder_.Finish(); !decoded) {
    return RestoreError{Stage::kText, std::move(decoded).GetError()};
  }
  const RestoreError badLength{Stage::kLength, Error("incorrect encrypted length")};
  std::uint64_t d = base_ + decoded_.size();
  if (d < kLengthBytes) return badLength;
  std::uint64_t l = LoadLittleEndian32(decoded_.data() + decoded_.size() - kLengthBytes);
  if (l + kLengthBytes > d) return badLength;
  if (split_ == l && head_) {
    if (!head_->Ok()) return RestoreError{Stage::kRecord, head_->GetError()};
    return std::optional<std::uint32_t>();
  }
  // The tail did not begin where this pass took it to.
  if (auto opened = Open(l); !opened) {
    return RestoreError{Stage::kRecord, std::move(opened).GetError()};
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(l));
}

}  // namespace sm2::image
