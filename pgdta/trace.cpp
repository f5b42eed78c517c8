#include "pgdta/trace.hpp"

#include <cmath>
#include <string>

#include "host/data_module.hpp"
#include "host/runtime.hpp"
#include "pgdta/procedure.hpp"

namespace pgdta {
namespace {

std::int64_t whole_days(double day_number) {
  // Reals held here are sums of 32-bit day counts; the clamp only keeps the
  // conversion defined.
  constexpr double kLimit = 4.0e15;
  if (!(std::fabs(day_number) < kLimit)) return 0;
  return static_cast<std::int64_t>(day_number);
}

struct Append {
  std::string& out;
  void operator()(std::string_view text) const { out += text; }
  void operator()(Real r) const { out += host::format_real(r.value); }
  void operator()(Integer i) const { out += std::to_string(i.value); }
  void operator()(DateItem d) const { out += host::format_date(whole_days(d.day_number)); }
};

}  // namespace

std::string trace_text(std::initializer_list<TraceItem> items) {
  std::string out;
  out.reserve(256);
  for (const TraceItem& item : items) std::visit(Append{out}, item);
  return out;
}

void Procedure::trace(std::initializer_list<TraceItem> items) const {
  if (loc.DEBUG == 0) return;
  host::ThreadInstances& t = host::this_thread();
  t.RRU.LINEA = trace_text(items);
  t.RRU_file.add();  // a lost line does not stop the run
}

}  // namespace pgdta
