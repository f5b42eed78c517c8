// Whether the loan's next deduction falls due in the period being settled,
// for a loan whose interval differs from the payroll period.
#include <cstdint>

#include "host/data_module.hpp"
#include "host/runtime.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {

void Procedure::payment_date_control() {
  const host::MSP& msp = t.MSP;
  const host::TNM& tnm = t.TNM;
  const host::CPR& cpr = t.CPR;

  if (tnm.DIAS_PERIODO == static_cast<double>(msp.Amortizacion)) return;
  if (!host::is(loc.CTLPAG, "S")) return;

  v.MSPF_Ult_Dscto = msp.F_ULT_DSCTO;
  if (!(v.MSPF_Ult_Dscto > 0)) v.MSPF_Ult_Dscto = msp.F_INICIO;
  v.MSPAmortizacion = msp.Amortizacion;

  // A period that ends on 28 or 29 February is checked as if it ran to the 30th.
  v.DiasExc = 0;
  const int day = host::day_of_month(cpr.F_Fin);
  if (host::month_of(cpr.F_Fin) == 2 && day >= 28) v.DiasExc = 30 - day;

  v.FCTCTL = static_cast<double>(std::int64_t{cpr.F_Fin} + v.DiasExc);
  v.FPAGAR = v.MSPF_Ult_Dscto + v.MSPAmortizacion;
  if (v.FCTCTL < v.FPAGAR) {
    loc.PAGA = 0;
  } else {
    v.NVAAMO = v.FCTCTL - v.MSPF_Ult_Dscto;
    v.FPAGAR = v.MSPF_Ult_Dscto + v.NVAAMO;
  }

  trace(" FPAGAR$ ", date(v.FPAGAR), " FCTCTL$ ", date(v.FCTCTL), " MSPF_Ult_Dscto$ ", date(v.MSPF_Ult_Dscto),
        " MSPAmortizacion$ ", real(v.MSPAmortizacion), " NVAAMO$ ", real(v.NVAAMO), " CPR:F_Fin ", date(cpr.F_Fin),
        " DiasExc# ", integer(v.DiasExc), " 0-No se paga, 1-si se paga ", integer(loc.PAGA));
}

}  // namespace pgdta
