#pragma once
// Amounts as the ledger books them: to the currency's decimals, rounded half
// away from zero on the decimal value a real stands for, kept as whole minor
// units (cents for 2 decimals) so that sums add up exactly. The stores book
// with the same rule (SQLite's pgdta_book), so it lives here.
#include <compare>
#include <cstdint>
#include <string>

namespace store {

// Decimals a currency may have; beyond 4 the whole minor units of the largest
// amounts accepted would not fit 64 bits.
inline constexpr int kMaxDecimals = 4;

// The amount rounded to `decimals` places, half away from zero, on its
// shortest decimal text: 1.005 books as 1.01 although the real is a little
// below it. Values that are not finite come back as they are.
double book(double amount, int decimals);

// Whether the amount has no more decimals than those: booking leaves it as it is.
inline bool is_booked(double amount, int decimals) { return book(amount, decimals) == amount; }

// A booked amount: whole minor units and the decimals they are of. Amounts of
// different decimals never meet: adding, subtracting or comparing them throws
// std::logic_error.
class Money {
 public:
  // `amount` booked by the rule above.
  static Money book(double amount, int decimals);
  // A real that holds a booked amount (a posting, a balance rounded by a
  // store): its nearest minor unit, whatever binary residue the real has
  // (0.29 is 29 cents although 0.29 * 100 is 28.999999999999996).
  static Money booked(double amount, int decimals);
  static Money of_minor_units(std::int64_t minor, int decimals);
  static Money zero(int decimals) { return of_minor_units(0, decimals); }

  [[nodiscard]] std::int64_t minor_units() const { return minor_; }
  [[nodiscard]] int decimals() const { return decimals_; }
  // The nearest real to the decimal value.
  [[nodiscard]] double real() const;
  // "1234.50" for 123450 at 2 decimals; "-3" for -3 at 0.
  [[nodiscard]] std::string text() const;
  // text() added to the end of `out`.
  void append_text(std::string& out) const;

  Money& operator+=(const Money& other);
  Money& operator-=(const Money& other);
  friend Money operator+(Money a, const Money& b) { return a += b; }
  friend Money operator-(Money a, const Money& b) { return a -= b; }
  friend bool operator==(const Money& a, const Money& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const Money& a, const Money& b) { return a.compare(b) <=> 0; }

 private:
  Money(std::int64_t minor, int decimals) : minor_(minor), decimals_(decimals) {}
  static void require_decimals(int decimals);
  void require_same_decimals(const Money& other, const char* what) const;
  [[nodiscard]] int compare(const Money& other) const;

  std::int64_t minor_ = 0;
  int decimals_ = 0;
};

}  // namespace store
