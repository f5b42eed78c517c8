#pragma once
// The working data of one call of PGDTA and the routines that share it. The
// routines take no arguments and return nothing: they pass values to one
// another only through this working data and the host's records and globals.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "host/data_module.hpp"
#include "host/text.hpp"
#include "pgdta/trace.hpp"

namespace pgdta {

// Every test of an amount or a rate against 0: 0 itself, a value that is not
// a number and an infinite one are not positive, so none of them is ever
// posted or written back.
inline bool positive(double value) { return value > 0 && std::isfinite(value); }

using SqlText = host::Text<10040>;

// The procedure's locals; all but the SQL text live in the call's own storage.
struct Locals {
  explicit Locals(SqlText& sql) : SQL(sql) {}

  host::Text<5> CTLPAG;  // "Msp:CtlPag", at most 4 characters
  std::uint8_t PAGA = 0;   // 1: the installment is due in this period
  std::uint8_t DEBUG = 0;  // non-zero: write trace lines
  double TASA = 0.0;       // working rate, percent
  SqlText& SQL;            // request on MNDC; taken from the heap
  host::FixedText<1> TIPO;  // run-type letter, one blank at first
  host::Text<5> CONCEPTO;
  host::Text<4> AUX_CODIGO;
  double AUX_VALOR = 0.0;
};

// The block of working variables, taken from the heap at every call.
struct WorkingVariables {
  std::int32_t Recalcular = 0;
  double Cuota = 0.0;
  double SldTtl = 0.0;
  double CuotaInt = 0.0;
  double Vlr = 0.0;
  double Cuotak = 0.0;
  double n_r_k = 0.0;
  std::int32_t ncuotaspag = 0;
  double fACTOR = 0.0;
  double factor2 = 0.0;
  double factor3 = 0.0;
  double TasaAdic = 0.0;
  double EXP = 0.0;
  double A = 0.0;
  double b = 0.0;
  double MSPF_Ult_Dscto = 0.0;
  double MSPAmortizacion = 0.0;
  std::int32_t DiasExc = 0;
  double FCTCTL = 0.0;
  double FPAGAR = 0.0;
  double NVAAMO = 0.0;
};

// The thread's records and the globals are looked up once, when the call
// starts: each lookup is a call into the host library.
struct Procedure {
  Procedure(SqlText& sql, WorkingVariables& vars, host::ThreadInstances& thread, host::Globals& globals)
      : loc(sql), v(vars), t(thread), glo(globals) {}

  void posting_run();
  void payment_date_control();
  void rate_determination();
  void currency_lookup();
  void installment_computation();
  void installments_paid_count();
  void concept_posting();

  // Adds one trace line to RRU when tracing is on. The items are made only
  // then: with tracing off a line costs the one test.
  template <class... Items>
  void trace(const Items&... items) const {
    if (loc.DEBUG != 0) add_trace_line({TraceItem(items)...});
  }
  void trace(std::initializer_list<TraceItem> items) const {
    if (loc.DEBUG != 0) add_trace_line(items);
  }
  void add_trace_line(std::initializer_list<TraceItem> items) const;

  Locals loc;
  WorkingVariables& v;
  host::ThreadInstances& t;
  host::Globals& glo;
};

}  // namespace pgdta
