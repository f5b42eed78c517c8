#pragma once
// A fresh in-memory host for each test: records of the calling thread, the
// globals and the store all start empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/data_module.hpp"
#include "host/memory_store.hpp"
#include "host/runtime.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta::testing {

inline host::Date day(int y, int m, int d) { return static_cast<host::Date>(host::day_number(y, m, d)); }

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ThreadInstances& t = host::this_thread();
    t.MSP = {};
    t.CMP = {};
    t.CPR = {};
    t.TNM = {};
    t.MNDC = {};
    t.MNDC_file.close();
    glo.STRING = "";
    glo.F_ID = 0;
    glo.NUMERO = 0;
    glo.TAB_N.buffer = {};
    host::set_store(&store);
  }
  void TearDown() override {
    host::set_store(nullptr);
    host::set_stop_handler(nullptr);
    host::set_heap(nullptr, nullptr);
  }

  // Loan P-001 of employee E01, started 10.01.2024, deducted every 30 days on a
  // 30-day payroll, balance 1000.0, capital concept CAP.
  void position_loan() {
    msp.N_PRESTAMO = "P-001";
    msp.EMPLEADO = "E01";
    msp.F_INICIO = day(2024, 1, 10);
    msp.Amortizacion = 30;
    tnm.DIAS_PERIODO = 30.0;
    cmp.Cpto_k = "CAP";
    store.balances["P-001"] = 1000.0;
  }

  // Trace lines without the blanks that fill them to 1500 characters.
  [[nodiscard]] std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    for (const std::string& line : store.rru_lines) lines.emplace_back(host::rtrim(line));
    return lines;
  }

  host::MemoryStore store;
  host::MSP& msp = host::this_thread().MSP;
  host::CMP& cmp = host::this_thread().CMP;
  host::CPR& cpr = host::this_thread().CPR;
  host::TNM& tnm = host::this_thread().TNM;
  host::Globals& glo = host::globals();
};

// One call's working data, for driving a single routine.
struct Call {
  SqlText sql;
  WorkingVariables vars;
  Procedure p{sql, vars, host::this_thread(), host::globals()};
};

}  // namespace pgdta::testing
