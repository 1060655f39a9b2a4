#include "savedata/SaveDeque.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "savedata/VariableData.h"

namespace {

// Deques of `size` elements laid out in three ways: filled from the back, filled from the
// front (the first element in the middle of its block), and with elements taken off the
// front (the first block partly empty).
std::vector<BoolSequence> Layouts(const std::vector<bool>& values) {
  BoolSequence back, front, trimmed;
  for (bool value : values) back.push_back(value);
  for (auto it = values.rbegin(); it != values.rend(); ++it) front.push_front(*it);
  for (int i = 0; i < 37; ++i) trimmed.push_back(false);
  for (bool value : values) trimmed.push_back(value);
  for (int i = 0; i < 37; ++i) trimmed.pop_front();
  return {back, front, trimmed};
}

std::vector<bool> RandomBools(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<bool> values(size);
  for (std::size_t i = 0; i < size; ++i) values[i] = (random() & 1) != 0;
  return values;
}

// The packed form, bit by bit, as the layout table gives it.
std::vector<std::uint8_t> Packed(const std::vector<bool>& values) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(values.size()),
                                     static_cast<std::uint8_t>(values.size() >> 8)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % 8 == 0) bytes.push_back(0);
    if (values[i]) bytes.back() |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return bytes;
}

constexpr std::size_t kSizes[] = {0, 1, 7, 8, 9, 127, 128, 129, 255, 256, 300, 1000, 65535};

TEST(SaveDeque, RunsCoverEveryElementInOrderEachSideBySide) {
  for (std::size_t size : kSizes) {
    for (const BoolSequence& deque : Layouts(RandomBools(size, 1))) {
      std::size_t next = 0;
      ForEachRun(deque, [&](const bool* first, std::size_t length) {
        ASSERT_GT(length, 0u);
        for (std::size_t k = 0; k < length; ++k) EXPECT_EQ(first + k, &deque[next + k]);
        next += length;
      });
      EXPECT_EQ(next, size);
    }
  }
}

TEST(SaveDeque, PackedBoolsOfEveryLayoutAndLength) {
  for (std::size_t size : kSizes) {
    const std::vector<bool> values = RandomBools(size, static_cast<std::uint32_t>(size));
    const std::vector<std::uint8_t> packed = Packed(values);
    for (BoolSequence& deque : Layouts(values)) {
      CSaveBuffer out;
      WritePackedBools(out, deque);
      EXPECT_EQ(out.Bytes(), packed) << size;

      // Read into the same deque after it was laid out so: every element is overwritten.
      for (bool& value : deque) value = !value;
      CSaveBuffer in(packed);
      ReadPackedBools(in, deque);
      EXPECT_TRUE(in.AtEnd());
      ASSERT_EQ(deque.size(), size);
      for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(deque[i], values[i]) << size << " " << i;
    }
  }
}

// Blocks given back serve again, and whole deques made after many were dropped hold their
// values.
TEST(SaveDeque, BlocksServeAgainAfterTheDequesAreGone) {
  const std::vector<bool> values = RandomBools(1000, 7);
  for (int round = 0; round < 3; ++round) {
    std::vector<BoolSequence> many(200);
    for (BoolSequence& deque : many) {
      CSaveBuffer in(Packed(values));
      ReadPackedBools(in, deque);
    }
    for (const BoolSequence& deque : many) {
      for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(deque[i], values[i]);
    }
  }
  SaveDeque<std::uint32_t> numbers;
  for (std::uint32_t i = 0; i < 100; ++i) numbers.push_back(i);
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(numbers[i], i);
}

}  // namespace
