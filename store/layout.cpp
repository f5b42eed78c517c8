#include "layout.hpp"

#include "host/text.hpp"

namespace store {

const std::vector<Table>& layout() {
  constexpr Kind I = Kind::integer;
  constexpr Kind R = Kind::real;
  constexpr Kind T = Kind::text;
  static const std::vector<Table> tables = {
      {"CMP",
       {{"ID", T, true, true}, {"Cpto_k", T, false, true}, {"Cpto_i", T, false, true}, {"TASA", R, false, false},
        {"TIPO_TASA", T, false, true}, {"USA_TASA_ADIC", T, false, true}, {"TASA_ADIC", R, false, false},
        {"MONEDAINT", T, false, true}}},
      {"TNM", {{"ID", T, true, true}, {"DIAS_PERIODO", R, false, false}}},
      {"CPR", {{"ID", T, true, true}, {"TNM_ID", T, false, true}, {"F_Fin", T, false, false}}},
      {"MSP",
       {{"N_PRESTAMO", T, true, true}, {"EMPLEADO", T, false, true}, {"CMP_ID", T, false, true},
        {"MONTO", R, false, false}, {"F_INICIO", T, false, false}, {"Plazo", I, false, false},
        {"Amortizacion", I, false, false}, {"TASA", R, false, false}, {"PLAZO_DEDUC", I, false, false},
        {"F_ULT_DSCTO", T, false, false}, {"CUOTA", R, false, false}, {"TNM_ID", T, false, true}}},
      {"SETTING", {{"NAME", T, true, true}, {"CONCEPT", T, true, true}, {"VALUE", T, false, false}}},
      {"RUN",
       {{"ID", I, true, false}, {"CPR_ID", T, false, true}, {"RUN_TYPE", T, false, false}, {"F_ID", T, false, false},
        {"CLOSED", I, false, false}, {"SETTLED_AT", T, false, false}, {"CLOSED_AT", T, false, false},
        {"DECIMALS", I, false, false}, {"SKIPPED", I, false, false}, {"NOTE", T, false, false},
        {"SETTLED_BY", T, false, false}, {"CLOSED_BY", T, false, false}}},
      {"TAB_N",
       {{"RUN_ID", I, true, false}, {"SEQ", I, true, false}, {"N_PRESTAMO", T, false, true},
        {"CODIGO", T, false, false}, {"VALOR", R, false, false}, {"AUX_CODIGO", T, false, false},
        {"AUX_VALOR", R, false, false}, {"BOOKED", R, false, false}, {"ROLE", T, false, false}}},
      {"RRU",
       {{"RUN_ID", I, true, false}, {"SEQ", I, true, false}, {"N_PRESTAMO", T, false, true},
        {"LINEA", T, false, false}}},
      {"RESULT",
       {{"RUN_ID", I, true, false}, {"N_PRESTAMO", T, true, true}, {"CUOTA", R, false, false},
        {"TASA", R, false, false}, {"REWRITTEN", I, false, false}, {"NUMERO", I, false, false},
        {"DUE", I, false, false}, {"INTERES", R, false, false}, {"CAPITAL", R, false, false},
        {"PREV_CUOTA", R, false, false}, {"PREV_TASA", R, false, false}, {"BALANCE", R, false, false},
        {"PREV_F_ULT_DSCTO", T, false, false}}},
      {"SHORTFALL",
       {{"RUN_ID", I, true, false}, {"N_PRESTAMO", T, true, true}, {"ARREARS", R, false, false},
        {"INTERES", R, false, false}, {"CAPITAL", R, false, false}, {"ARREARS_SHORT", R, false, false},
        {"INTERES_SHORT", R, false, false}, {"CAPITAL_SHORT", R, false, false}}},
      {"EVT",
       {{"ID", I, true, false}, {"N_PRESTAMO", T, false, true}, {"KIND", T, false, false}, {"F_EVT", T, false, false},
        {"CPR_ID", T, false, true}, {"AMOUNT", R, false, false}, {"REASON", T, false, false},
        {"RECORDED_AT", T, false, false}, {"RECORDED_BY", T, false, false}}},
      {"DEDUCTIBLE", {{"CPR_ID", T, true, true}, {"EMPLEADO", T, true, true}, {"AMOUNT", R, false, false}}},
      {"MNDC", {{"FECHA", T, false, false}, {"VALOR", R, false, false}, {"ORIGEN", T, false, true}}},
  };
  return tables;
}

const Table* find_table(std::string_view name) {
  for (const Table& t : layout()) {
    if (host::is(name, t.name)) return &t;
  }
  return nullptr;
}

std::string view_message(std::string_view table) {
  return std::string(table) + " is a view; pgdta needs the table";
}

}  // namespace store
