// The annuity installment on the outstanding balance over the installments
// still to pay; in a run of type "C" also the count of installments paid.
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/data_module.hpp"
#include "host/routines.hpp"
#include "host/runtime.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {
namespace {

std::int32_t clamp_to_int32(std::int64_t value) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < kMin ? kMin : value > kMax ? kMax : value);
}

}  // namespace

void Procedure::installment_computation() {
  const host::MSP& msp = t.MSP;
  const host::CMP& cmp = t.CMP;

  rate_determination();
  if (!positive(loc.TASA)) {
    trace(" Prestamo", msp.N_PRESTAMO, " EMPLEADO ", msp.EMPLEADO, " Tasa No Generada ", date(msp.F_INICIO),
          " CMP:MONEDAINT ", cmp.MONEDAINT);
    return;
  }

  loc.AUX_CODIGO = "";
  loc.AUX_VALOR = 0.0;
  v.SldTtl = host::O_SLDMSP(cmp.Cpto_k, msp.N_PRESTAMO);

  // Without an interval there are no installments to spread the balance over:
  // no installment is computed.
  if (msp.Amortizacion == 0) return;

  // The difference is taken in 64 bits so that no term overflows; dividing two
  // whole numbers exactly representable as reals gives the correctly rounded
  // decimal quotient.
  const std::int64_t days_to_pay = std::int64_t{msp.Plazo} - msp.PLAZO_DEDUC;
  v.n_r_k = static_cast<double>(days_to_pay) / static_cast<double>(msp.Amortizacion);
  v.ncuotaspag = 0;
  if (host::is(loc.TIPO, "C")) installments_paid_count();
  v.n_r_k = v.n_r_k - v.ncuotaspag;
  if (!(v.n_r_k > 0)) v.n_r_k = 1.0;
  trace(" SldTtl$ ", real(v.SldTtl), " MSP:N_PRESTAMO ", msp.N_PRESTAMO, " n_r_k$ ", real(v.n_r_k), " MSP:Plazo ",
        integer(msp.Plazo), " MSP:Amortizacion ", integer(msp.Amortizacion), " ncuotaspag# ",
        integer(v.ncuotaspag));

  v.fACTOR = std::pow(1 + loc.TASA / 100, v.n_r_k);
  v.factor2 = 1.0 / v.fACTOR;
  v.factor3 = (1.0 - v.factor2) / (loc.TASA / 100);
  v.Cuota = v.SldTtl / v.factor3;
  trace(" SldTtl$ ", real(v.SldTtl), " n_r_k$ ", real(v.n_r_k), " loc:tasa ", real(loc.TASA), " fACTOR$ ",
        real(v.fACTOR), " factor2$ ", real(v.factor2), " factor3$ ", real(v.factor3), " Cuota$ ", real(v.Cuota));
  // A rate so small that 1 + i rounds to 1 leaves no annuity factor, and the
  // quotient is no installment at all.
  if (!(v.factor3 > 0) || !std::isfinite(v.Cuota)) v.Cuota = 0.0;
}

void Procedure::installments_paid_count() {
  const host::MSP& msp = t.MSP;

  // Integer division cuts toward zero, as the count asks.
  const std::int64_t days = std::int64_t{glo.F_ID} - msp.F_INICIO;
  v.ncuotaspag = clamp_to_int32(days / msp.Amortizacion);
  glo.NUMERO = v.ncuotaspag;
}

}  // namespace pgdta
