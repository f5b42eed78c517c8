// The body of PGDTA: settings and run type, the payment-date control, the
// installment (stored or computed), its interest and capital parts posted as
// concepts, and the write-back into the loan record.
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/data_module.hpp"
#include "host/routines.hpp"
#include "host/runtime.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {
namespace {

// The trace switch: the number cut toward zero and clamped to 32 bits, of
// which the low 8 bits are kept.
std::uint8_t debug_switch(double number) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  const double whole = std::trunc(number);
  const auto i32 = static_cast<std::int32_t>(whole < kMin ? kMin : whole > kMax ? kMax : whole);
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(i32) & 0xFFu);
}

}  // namespace

void Procedure::posting_run() {
  const host::CMP& cmp = t.CMP;
  host::MSP& msp = t.MSP;

  // The first character as it stands: a run type of blanks alone, or none,
  // leaves the one blank the letter starts as.
  loc.TIPO = glo.STRING.first(1);

  loc.DEBUG = debug_switch(host::to_number(host::VARCPTGEN("Msp:DebugPgdta", "No", "No", cmp.Cpto_k)));
  trace(" INICIA PGDTa", msp.N_PRESTAMO, " EMPLEADO ", msp.EMPLEADO, "  msp:f_inicio ", date(msp.F_INICIO));

  loc.CTLPAG = host::VARCPTGEN("Msp:CtlPag", "No", "No", cmp.Cpto_k);

  loc.PAGA = 1;
  payment_date_control();
  if (loc.PAGA == 0) return;

  v.Recalcular = 0;
  if (!positive(msp.CUOTA)) v.Recalcular = 1;
  if (host::is(loc.TIPO, "C")) v.Recalcular = 1;

  if (v.Recalcular == 1) {
    installment_computation();
  } else {
    v.Cuota = msp.CUOTA;
    loc.TASA = msp.TASA;
  }
  if (!positive(v.Cuota)) return;

  v.SldTtl = host::O_SLDMSP(cmp.Cpto_k, msp.N_PRESTAMO);
  // Nothing is owed: nothing is posted and the loan is left as it is.
  if (!positive(v.SldTtl)) return;
  v.CuotaInt = (loc.TASA / 100) * v.SldTtl;

  loc.CONCEPTO = cmp.Cpto_i.view().substr(0, 4);
  v.Vlr = v.CuotaInt;
  trace(" SldTtl$ ", real(v.SldTtl), " loc:tasa ", real(loc.TASA), " Vlr$ ", real(v.Vlr), " CMP:Cpto_i ",
        cmp.Cpto_i, " CuotaInt$ ", real(v.CuotaInt));
  concept_posting();

  // The capital part never takes more than is owed: the last installment is
  // what is left of the loan plus its interest.
  v.Cuotak = v.Cuota - v.CuotaInt;
  if (v.Cuotak > v.SldTtl) v.Cuotak = v.SldTtl;
  v.Vlr = v.Cuotak;
  loc.CONCEPTO = cmp.Cpto_k.view().substr(0, 4);
  trace(" Cuota$ ", real(v.Cuota), " CuotaInt$ ", real(v.CuotaInt), " Cuotak$ ", real(v.Cuotak), " Vlr$ ",
        real(v.Vlr), " CMP:Cpto_k ", cmp.Cpto_k);
  concept_posting();

  msp.CUOTA = v.Cuota;
  msp.TASA = loc.TASA;
  t.MSP_file.rewrite();  // the outcome is not examined
}

}  // namespace pgdta
