#pragma once
// The installment a loan owes once its balance changes between payrolls:
// the annuity the module computes, on that balance, over the installments
// of the term the ledger has not booked yet, at the stored rate.
#include <cstdint>

#include "host/records.hpp"

namespace app {

// The installments left: (Plazo - PLAZO_DEDUC) / Amortizacion, fraction
// kept, less `booked`; 1 when that is not above 0.
double installments_left(const host::MSP& loan, std::int64_t booked);

// balance * i / (1 - (1 + i)^-n), i = rate / 100, formed step by step as
// the module forms it; balance / n when the rate is not above 0.
double annuity(double balance, double rate, double installments);

}  // namespace app
