#include "pgdta/trace.hpp"

#include <cmath>
#include <cstring>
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

}  // namespace

void TraceItem::append_to(std::string& out) const {
  switch (kind_) {
    case Kind::literal:
      out.append(text_.data, text_.size);
      break;
    case Kind::field:
      out.append(text_.data, ::strnlen(text_.data, text_.size));
      break;
    case Kind::real:
      out += host::format_real(number_);
      break;
    case Kind::integer:
      out += std::to_string(integer_);
      break;
    case Kind::date:
      out += host::format_date(whole_days(number_));
      break;
  }
}

std::string trace_text(std::initializer_list<TraceItem> items) {
  std::string out;
  out.reserve(256);
  for (const TraceItem& item : items) item.append_to(out);
  return out;
}

void Procedure::add_trace_line(std::initializer_list<TraceItem> items) const {
  t.RRU.LINEA = trace_text(items);
  t.RRU_file.add();  // a lost line does not stop the run
}

}  // namespace pgdta
