/*
 * Builds a sample payroll database in one transaction, and decides whether an existing database
 * may give way to a new sample. The two halves meet in the SETTING row 'pgdta:Demo': the fill
 * writes it and the check looks for it, so its name must stay the same in both.
 */
#include "run/demo.hpp"

#include <filesystem>

namespace app {

void fill_demo(store::Database& db) {
  store::Transaction tx(db);
  // The USD row shares the date 2023-10-01 with a UVR row, so a lookup of MNDC by date alone would
  // find two values.
  db.exec(R"sql(
INSERT INTO TNM (ID, DIAS_PERIODO) VALUES ('QUINCENAL', 15), ('MENSUAL', 30);
INSERT INTO CPR (ID, TNM_ID, F_Fin) VALUES
  ('2024-01-31', 'QUINCENAL', '2024-01-31'),
  ('2024-02-15', 'QUINCENAL', '2024-02-15');
INSERT INTO CMP (ID, Cpto_k, Cpto_i, TASA, TIPO_TASA, USA_TASA_ADIC, TASA_ADIC, MONEDAINT) VALUES
  ('FIJA', 'PK01', 'PI01', 2.0, 'Fija', 'N', 0.0, ''),
  ('INDEXADA', 'PK02', 'PI02', 12.0, 'Moneda', 'S', 2.0, 'UVR');
INSERT INTO MNDC (FECHA, VALOR, ORIGEN) VALUES
  ('2023-07-01', 11.0, 'UVR'), ('2023-10-01', 12.0, 'UVR'), ('2024-01-01', 12.5, 'UVR'),
  ('2023-10-01', 30.0, 'USD');
INSERT INTO SETTING (NAME, CONCEPT, VALUE) VALUES
  ('pgdta:Demo', '', 'made by pgdta demo: replaced by the next demo'),
  ('Msp:CtlPag', '', 'S'),
  ('Msp:DebugPgdta', '', '1');
INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC,
                 F_ULT_DSCTO, CUOTA, TNM_ID) VALUES
  -- stored installment, deducted every payroll
  ('P-0001', 'E001', 'FIJA', 1000.0, '2023-12-01', 360, 15, 2.5, 0, '2024-01-15', 100.0, 'QUINCENAL'),
  -- computed installment, deducted every 30 days: not due on 31 January
  ('P-0002', 'E001', 'FIJA', 1000.0, '2024-01-15', 360, 30, 0.0, 0, NULL, 0.0, 'QUINCENAL'),
  -- currency-indexed rate with the additional rate
  ('P-0003', 'E002', 'INDEXADA', 5000.0, '2023-10-01', 720, 15, 0.0, 0, '2024-01-15', 0.0, 'QUINCENAL'),
  -- every 30 days, due on 30 January
  ('P-0004', 'E003', 'FIJA', 2000.0, '2023-12-31', 360, 30, 0.0, 30, '2023-12-31', 0.0, 'QUINCENAL');
)sql");
  tx.commit();
}

bool replaceable_by_demo(const std::string& where) {
  if (!store::is_server(where)) {
    std::error_code ec;
    // Only a plain "not there" counts as absent. When the look itself fails, ec is set and the
    // decision is left to opening the database.
    if (!std::filesystem::exists(where, ec) && !ec) return true;
  }
  try {
    const std::unique_ptr<store::Database> db = store::open(where);
    // A server's schema without the payroll's tables holds nothing to lose.
    if (!db->table_exists("SETTING")) return db->server() && !db->table_exists("MSP");
    store::Stmt s = db->prepare("SELECT 1 FROM SETTING WHERE NAME = 'pgdta:Demo'");
    return s.step();
  } catch (const store::Error&) {
    // A database that cannot be opened or queried counts as not replaceable, so a file of another
    // kind is kept.
    return false;
  }
}

}  // namespace app
