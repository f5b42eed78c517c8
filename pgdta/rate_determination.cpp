// The rate per installment period: the parameter rate as it stands, or an
// annual rate from the currency table turned into a monthly one.
#include <cmath>
#include <string>

#include "host/data_module.hpp"
#include "host/routines.hpp"
#include "host/runtime.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {

void Procedure::rate_determination() {
  const host::CMP& cmp = t.CMP;
  const host::MSP& msp = t.MSP;

  loc.TASA = cmp.TASA;
  if (!host::is(cmp.TIPO_TASA, "MONEDA")) return;

  currency_lookup();
  trace(" LOC:TASA ", real(loc.TASA), "  msp:f_inicio ", date(msp.F_INICIO));
  if (!(loc.TASA > 0)) return;

  loc.TASA = loc.TASA / 100.0;
  trace(" LOC:TASA ", real(loc.TASA));

  v.TasaAdic = 0.0;
  if (host::is(cmp.USA_TASA_ADIC, "S")) v.TasaAdic = cmp.TASA_ADIC / 100.0;
  v.EXP = 1.0 / 12.0;  // the correctly rounded quotient, as exact decimal division gives it
  const double annual_factor = loc.TASA + 1.0;
  v.A = ((v.TasaAdic + 1.0) * annual_factor - 1.0) * 100.0;
  // A$ of -100 or less has no real root; the NaN that pow gives counts as no rate.
  const double monthly_factor = std::pow(1.0 + v.A / 100.0, v.EXP);
  v.b = (monthly_factor - 1.0) * 100.0;
  loc.TASA = v.b;
  trace(" LOC:TASA ", real(loc.TASA), " EXP$ ", real(v.EXP), " A$ ", real(v.A), " b$ ", real(v.b));
}

void Procedure::currency_lookup() {
  const host::CMP& cmp = t.CMP;
  const host::MSP& msp = t.MSP;
  const host::MNDC& mndc = t.MNDC;

  loc.SQL = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = ";
  loc.SQL.append(host::FNSQLFMT(cmp.MONEDAINT));
  loc.SQL.append(" ORDER BY MNDC.FECHA");

  t.MNDC_file.send(host::rtrim(loc.SQL));
  if (!host::error().empty()) host::stop(host::error() + " MNDC " + host::fileerror());

  while (t.ACCESS_MNDC.next() == 0) {
    if (mndc.FECHA == msp.F_INICIO) {
      loc.TASA = mndc.VALOR;
      return;
    }
  }
}

}  // namespace pgdta
