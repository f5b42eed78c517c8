// Terminated text fields measured and copied in line, at every length a field
// of each size can hold, after longer values have left bytes past the end.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/text.hpp"

namespace {

// Every length into a field of N bytes, each after a longer value so that
// bytes of the one before lie past the terminator; and the field copied into
// one of M bytes.
template <std::size_t N, std::size_t M>
void expect_every_length_measured_and_copied() {
  const std::string longest(N + 2, 'x');
  for (std::size_t len = 0; len <= N + 1; ++len) {
    std::string value;
    for (std::size_t i = 0; i < len; ++i) value += static_cast<char>('a' + i % 26);
    host::Text<N> field(longest);
    field = value;
    const std::string kept = value.substr(0, N - 1);
    EXPECT_EQ(field.view(), kept) << "field of " << N << ", value of " << len;
    EXPECT_EQ(field.first(2), kept.substr(0, 2)) << "field of " << N << ", value of " << len;
    host::Text<M> other(std::string(M + 2, 'y'));
    other = field;
    EXPECT_EQ(other.view(), kept.substr(0, M - 1)) << "field of " << N << " into " << M << ", value of " << len;
  }
}

TEST(Texts, EveryLengthOfEveryFieldSizeIsMeasuredAndCopiedAsStored) {
  expect_every_length_measured_and_copied<2, 5>();
  expect_every_length_measured_and_copied<4, 21>();
  expect_every_length_measured_and_copied<5, 4>();
  expect_every_length_measured_and_copied<8, 9>();
  expect_every_length_measured_and_copied<9, 8>();
  expect_every_length_measured_and_copied<11, 17>();
  expect_every_length_measured_and_copied<16, 17>();
  expect_every_length_measured_and_copied<17, 16>();
  expect_every_length_measured_and_copied<21, 5>();
  expect_every_length_measured_and_copied<64, 65>();
  expect_every_length_measured_and_copied<65, 81>();
  expect_every_length_measured_and_copied<81, 64>();
}

}  // namespace
