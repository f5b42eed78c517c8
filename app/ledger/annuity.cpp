/*
 * Works out a level installment from a balance, a percent rate and the installments left, a count
 * that may be fractional.
 */
#include "ledger/annuity.hpp"

#include <cmath>

namespace app {

double installments_left(const host::MSP& loan, std::int64_t booked) {
  if (loan.Amortizacion <= 0) return 1.0;
  const std::int64_t days = std::int64_t{loan.Plazo} - loan.PLAZO_DEDUC;
  // With Plazo 360, PLAZO_DEDUC 30, Amortizacion 30 and 5 booked, this is 330 / 30 - 5 = 6.
  const double left = static_cast<double>(days) / static_cast<double>(loan.Amortizacion) - static_cast<double>(booked);
  return left > 0 ? left : 1.0;
}

double annuity(double balance, double rate, double installments) {
  // A rate of 0 would make factor3 0 / 0. Written as a negation, the test also catches NaN. For
  // comparison, 1000 at 1 percent over 12 installments gives about 88.85.
  if (!(rate > 0)) return balance / installments;
  const double factor = std::pow(1 + rate / 100, installments);
  const double factor2 = 1.0 / factor;
  const double factor3 = (1.0 - factor2) / (rate / 100);
  return balance / factor3;
}

}  // namespace app
