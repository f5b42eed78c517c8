#pragma once
// The host's records and globals, with the fields the module uses.
//
// Text widths (field bytes, one of them for the terminator):
//   MSP.EMPLEADO, MSP.N_PRESTAMO                    21 (20 characters)
//   CMP.Cpto_k, CMP.Cpto_i, TAB_N.CODIGO             5 (4 characters: the width a
//                                                      posted concept code has)
//   TAB_N.AUX_CODIGO                                 4 (3 characters)
//   CMP.TIPO_TASA                                   21 (20 characters)
//   CMP.USA_TASA_ADIC                                2 (1 character)
//   CMP.MONEDAINT, MNDC.ORIGEN                      11 (10 characters)
//   GLO.STRING                                      81 (80 characters)
//   RRU.LINEA                                     1500 characters, fixed
#include <cstdint>

#include "runtime.hpp"
#include "text.hpp"

namespace host {

// Loan master.
struct MSP {
  Text<21> EMPLEADO;
  Text<21> N_PRESTAMO;
  Date F_INICIO = 0;
  std::int32_t Plazo = 0;         // term, days
  std::int32_t Amortizacion = 0;  // days between deductions
  double TASA = 0.0;              // stored rate, percent per period
  std::int32_t PLAZO_DEDUC = 0;   // days taken off the term
  Date F_ULT_DSCTO = 0;
  double CUOTA = 0.0;  // stored installment; 0 or less: none
};

// Loan parameters.
struct CMP {
  Text<5> Cpto_k;  // capital concept
  Text<5> Cpto_i;  // interest concept
  double TASA = 0.0;
  Text<21> TIPO_TASA;
  Text<2> USA_TASA_ADIC;
  double TASA_ADIC = 0.0;
  Text<11> MONEDAINT;
};

// Payroll period.
struct CPR {
  Date F_Fin = 0;
};

// Payroll type.
struct TNM {
  double DIAS_PERIODO = 0.0;
};

// Trace log.
struct RRU {
  FixedText<1500> LINEA;
};

// Currency values.
struct MNDC {
  Date FECHA = 0;
  double VALOR = 0.0;  // annual rate, percent
  Text<11> ORIGEN;
};

// Entry of the posted-concept queue.
struct TAB_N {
  Text<5> CODIGO;
  double VALOR = 0.0;
  Text<4> AUX_CODIGO;
  double AUX_VALOR = 0.0;
};

}  // namespace host
