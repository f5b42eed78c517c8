// One call of the module over the in-memory host, on a loan, parameters,
// period, settings, balance and currency rows made of the input. Whatever they
// are, no posting is a non-finite or non-positive amount, the capital posted
// never exceeds the balance, and nothing is posted when nothing is owed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "host/data_module.hpp"
#include "host/memory_store.hpp"
#include "host/runtime.hpp"
#include "host/text.hpp"

extern "C" void PGDTA() noexcept;

namespace {

// Mostly ordinary amounts and rates, now and then one of the values that break
// arithmetic.
double real(FuzzedDataProvider& in) {
  constexpr double kSpecial[] = {0.0,
                                 -0.0,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -100.0,
                                 1e-300};
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return in.PickValueInArray(kSpecial);
    case 1:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeFloatingPointInRange(-1e6, 1e6);
  }
}

// A day number near the loans of a payroll, or any at all.
host::Date date(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<host::Date>();
  return static_cast<host::Date>(host::day_number(2020, 1, 1)) + in.ConsumeIntegralInRange<host::Date>(-400, 4000);
}

std::string short_text(FuzzedDataProvider& in, std::size_t most) { return in.ConsumeRandomLengthString(most); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  host::MemoryStore store;
  host::ThreadInstances& t = host::this_thread();
  host::Globals& glo = host::globals();
  t.MSP = {};
  t.CMP = {};
  t.CPR = {};
  t.TNM = {};
  t.MNDC = {};
  t.MNDC_file.close();
  glo.TAB_N.buffer = {};

  t.MSP.N_PRESTAMO = "P-1";
  t.MSP.EMPLEADO = "E1";
  t.MSP.F_INICIO = date(in);
  t.MSP.Plazo = in.ConsumeIntegral<std::int32_t>();
  t.MSP.Amortizacion = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 400) : in.ConsumeIntegral<std::int32_t>();
  t.MSP.TASA = real(in);
  t.MSP.PLAZO_DEDUC = in.ConsumeIntegral<std::int32_t>();
  t.MSP.F_ULT_DSCTO = in.ConsumeBool() ? 0 : date(in);
  t.MSP.CUOTA = real(in);
  // Distinct codes, so that each posting is known by its code; a blank code is never posted.
  const char* const kCapital[] = {"CAP", "", " "};
  const char* const kInterest[] = {"INT", "", "  "};
  t.CMP.Cpto_k = in.PickValueInArray(kCapital);
  t.CMP.Cpto_i = in.PickValueInArray(kInterest);
  t.CMP.TASA = real(in);
  t.CMP.TIPO_TASA = short_text(in, 20);
  t.CMP.USA_TASA_ADIC = short_text(in, 1);
  t.CMP.TASA_ADIC = real(in);
  t.CMP.MONEDAINT = short_text(in, 10);
  t.CPR.F_Fin = date(in);
  t.TNM.DIAS_PERIODO = real(in);
  glo.STRING = short_text(in, 3);
  glo.F_ID = date(in);
  glo.NUMERO = 0;
  if (in.ConsumeBool()) store.settings["Msp:CtlPag"] = short_text(in, 4);
  if (in.ConsumeBool()) store.settings["Msp:DebugPgdta"] = short_text(in, 4);
  const double balance = real(in);
  if (in.ConsumeBool()) store.balances["P-1"] = balance;
  if (in.ConsumeIntegralInRange(0, 15) == 0) store.refuse_sql = host::SqlRefusal{"refused", ""};
  for (int rows = in.ConsumeIntegralInRange(0, 4); rows > 0; --rows) {
    host::MNDC row;
    row.FECHA = date(in);
    row.VALOR = real(in);
    row.ORIGEN = short_text(in, 10);
    store.mndc_rows.push_back(row);
  }
  const double owed = store.balances.count("P-1") != 0 ? balance : 0.0;

  host::set_store(&store);
  PGDTA();
  host::set_store(nullptr);

  double capital = 0.0;
  for (const host::TAB_N& entry : store.entries) {
    if (!std::isfinite(entry.VALOR) || entry.VALOR <= 0) std::abort();
    if (entry.CODIGO.view() == "CAP") capital += entry.VALOR;
  }
  if (!(owed > 0 && std::isfinite(owed)) && !store.entries.empty()) std::abort();
  if (capital > 0 && !(capital <= owed)) std::abort();
  if (host::is(glo.STRING.first(1), "C") && !store.entries.empty()) std::abort();
  return 0;
}
