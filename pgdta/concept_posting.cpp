// Hands one amount to the host as a payroll concept in the queue GLO:TAB_N.
#include <string_view>

#include "host/data_module.hpp"
#include "host/text.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {

void Procedure::concept_posting() {

  if (host::is(loc.TIPO, "C")) return;
  if (!positive(v.Vlr)) {
    v.Vlr = 0.0;
    return;
  }
  const std::string_view code = loc.CONCEPTO;
  if (!(host::compare_padded(host::rtrim(code), "") > 0)) return;

  host::TAB_N& TAB_N = glo.TAB_N.buffer;
  TAB_N.CODIGO = code;
  TAB_N.VALOR = v.Vlr;
  TAB_N.AUX_CODIGO = loc.AUX_CODIGO;
  TAB_N.AUX_VALOR = loc.AUX_VALOR;
  glo.TAB_N.append();  // the outcome is not examined
}

}  // namespace pgdta
