#pragma once
// Text fields as the host keeps them, and the text operations of the run time.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace host {

// Terminated text in an N-byte field: holds at most N-1 characters, a longer
// value is cut when it is stored.
template <std::size_t N>
class Text {
  static_assert(N >= 1);

 public:
  static constexpr std::size_t capacity = N - 1;

  // Empty, and the bytes past the terminator left as they are: for a large
  // field whose every use writes it before it reads it.
  struct Unfilled {};

  constexpr Text() noexcept : data_{} {}
  explicit Text(Unfilled) noexcept {  // NOLINT(cppcoreguidelines-pro-type-member-init)
    static_assert(N > 64, "a short field is measured past its terminator, so it must be filled");
    data_[0] = '\0';
  }
  Text(std::string_view value) : data_{} { assign(value); }  // NOLINT(google-explicit-constructor)
  Text& operator=(std::string_view value) {
    assign(value);
    return *this;
  }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) {
    assign_at_most<std::min(capacity, Text<M>::capacity)>(other.view());
    return *this;
  }

  void assign(std::string_view value) { assign_at_most<capacity>(value); }
  // Adds `value` at the end, cut where the field is full.
  void append(std::string_view value) {
    const std::size_t at = view().size();
    const std::size_t n = std::min(value.size(), capacity - at);
    std::memcpy(data_.data() + at, value.data(), n);
    data_[at + n] = '\0';
  }
  // The text cut to its first `n` characters, measured no further than that.
  [[nodiscard]] std::string_view first(std::size_t n) const {
    n = std::min(n, capacity);
    std::size_t size = 0;
    while (size < n && data_[size] != '\0') ++size;
    return {data_.data(), size};
  }
  [[nodiscard]] std::string_view view() const {
    // Short fields are measured in line, eight bytes at a time, the last word
    // overlapping the one before: a call to the C library would cost more.
    // The bytes past the terminator are read too, so this is for fields
    // filled from the start.
    if constexpr (capacity < 8) {
      std::uint64_t word = 0;  // past the field's characters every byte reads as 0
      std::memcpy(&word, data_.data(), capacity);
      // The last byte is one of those 0s: marking it changes no answer, and
      // tells the compiler that the count has a mark to find.
      return {data_.data(), first_zero_byte(zero_bytes(word) | kLastByteMark)};
    } else if constexpr (N <= 64) {
      for (std::size_t at = 0;; at += 8) {
        if (at + 8 > capacity) at = capacity - 8;
        std::uint64_t word = 0;
        std::memcpy(&word, data_.data() + at, 8);
        const std::uint64_t zeros = zero_bytes(word);
        if (zeros != 0) return {data_.data(), at + first_zero_byte(zeros)};
        if (at + 8 == capacity) return {data_.data(), capacity};
      }
    } else {
      return {data_.data(), ::strnlen(data_.data(), capacity)};
    }
  }
  // The field's first byte; the text ends at the first NUL or after capacity bytes.
  [[nodiscard]] const char* data() const { return data_.data(); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] bool empty() const { return data_[0] == '\0'; }

 private:
  // `value` cut to `Max` characters, which the field has room for.
  template <std::size_t Max>
  void assign_at_most(std::string_view value) {
    const std::size_t n = std::min(value.size(), Max);
    if constexpr (Max <= 16) {
      copy_short<Max>(data_.data(), value.data(), n);
    } else if (n != 0) {  // an empty view may have no data at all
      std::memcpy(data_.data(), value.data(), n);
    }
    data_[n] = '\0';
  }
  // A mark (the byte's high bit) on the first byte of `word` in memory order
  // that is 0, and none before it; no mark when no byte is 0.
  static constexpr std::uint64_t zero_bytes(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
      // A borrow may mark bytes after the first 0 too, never one before it.
      return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    } else {
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
      return ~(((word & kLow7) + kLow7) | word | kLow7);
    }
  }
  // The mark of a word's last byte in memory order.
  static constexpr std::uint64_t kLastByteMark = std::endian::native == std::endian::little ? 1ull << 63 : 1ull << 7;
  // The bytes of one word and of two words that may overlap, for lengths the
  // C library's copy would spend more on choosing a way than on copying.
  template <std::size_t Max>
  static void copy_short(char* to, const char* from, std::size_t n) {
    if constexpr (Max >= 8) {
      if (n >= 8) {
        copy_bytes<8>(to, from);
        copy_bytes<8>(to + n - 8, from + n - 8);
        return;
      }
    }
    if constexpr (Max >= 4) {
      if (n >= 4) {
        copy_bytes<4>(to, from);
        copy_bytes<4>(to + n - 4, from + n - 4);
        return;
      }
    }
    if constexpr (Max >= 2) {
      if (n >= 2) {
        copy_bytes<2>(to, from);
        copy_bytes<2>(to + n - 2, from + n - 2);
        return;
      }
    }
    if (n == 1) to[0] = from[0];
  }
  template <std::size_t Bytes>
  static void copy_bytes(char* to, const char* from) {
    std::array<char, Bytes> piece;
    std::memcpy(piece.data(), from, Bytes);
    std::memcpy(to, piece.data(), Bytes);
  }
  static constexpr std::size_t first_zero_byte(std::uint64_t zeros) {
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
    } else {
      return static_cast<std::size_t>(std::countl_zero(zeros)) / 8;
    }
  }

  std::array<char, N> data_;
};

// Fixed text of N characters: a shorter value is filled with blanks, a longer
// one is cut.
template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t size = N;

  FixedText() { data_.fill(' '); }
  FixedText& operator=(std::string_view value) {
    const std::size_t n = std::min(value.size(), N);
    if constexpr (N <= 16) {
      // Blanks over the whole field, then the value: stores of a known size,
      // where the C library would be called twice.
      data_ = kBlanks;
      for (std::size_t i = 0; i < n; ++i) data_[i] = value[i];
    } else {
      std::memcpy(data_.data(), value.data(), n);
      std::fill(data_.begin() + static_cast<std::ptrdiff_t>(n), data_.end(), ' ');
    }
    return *this;
  }
  [[nodiscard]] std::string_view view() const { return {data_.data(), N}; }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)

 private:
  static constexpr std::array<char, N> kBlanks = [] {
    std::array<char, N> blanks{};
    for (char& c : blanks) c = ' ';
    return blanks;
  }();
  std::array<char, N> data_{};
};

// The text without its trailing blanks.
constexpr std::string_view rtrim(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// Upper-case of the ASCII letters; other characters are kept.
inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Compares two texts the way the host does: the shorter one is taken as filled
// with blanks. Returns <0, 0 or >0.
constexpr int compare_padded(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// The run-type and switch tests: trailing blanks removed, upper-cased, equal.
constexpr bool is(std::string_view value, std::string_view upper_word) {
  value = rtrim(value);
  if (value.size() != upper_word.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i] >= 'a' && value[i] <= 'z' ? static_cast<char>(value[i] - 'a' + 'A') : value[i];
    if (c != upper_word[i]) return false;
  }
  return true;
}

}  // namespace host
