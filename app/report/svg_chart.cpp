#include "report/svg_chart.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "store/dates.hpp"
#include "store/money.hpp"

namespace app {
namespace {

using store::Money;

constexpr double kWidth = 960;
constexpr double kLeft = 90;    // room for the amounts
constexpr double kRight = 30;
constexpr double kPlot = kWidth - kLeft - kRight;
constexpr double kTop1 = 60;    // the balance panel
constexpr double kHeight1 = 240;
constexpr double kTop2 = 380;   // the installments panel
constexpr double kHeight2 = 200;
constexpr double kHeight = kTop2 + kHeight2 + 70;

std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Labels of an axis from 0 to `top` (minor units) at 0, 1/2 and 1, with the
// grid lines behind them.
std::string amount_axis(double y0, double height, std::int64_t top, int decimals) {
  std::string out;
  for (int i = 0; i <= 2; ++i) {
    const double y = y0 + height - height * i / 2.0;
    out += fmt::format(R"(<line x1="{}" y1="{:.1f}" x2="{}" y2="{:.1f}" stroke="#ddd"/>)"
                       R"(<text x="{}" y="{:.1f}" text-anchor="end" font-size="12">{}</text>)"
                       "\n",
                       kLeft, y, kLeft + kPlot, y, kLeft - 6, y + 4,
                       Money::of_minor_units(top * i / 2, decimals).text());
  }
  return out;
}

}  // namespace

std::string schedule_chart(const Schedule& s) {
  const int d = s.decimals;
  const std::size_t n = s.rows.size();
  // The balance is drawn from the start, one step per period, by date.
  const host::Date first = n > 0 ? s.rows.front().end : 0;
  const host::Date last = n > 0 ? s.rows.back().end : 0;
  const double span = std::max(1, last - first);
  // Inset by more than half the widest bar, so the first and last bars lie
  // inside the plot rather than across its edges.
  constexpr double kInset = 16;
  const auto x_of = [&](host::Date day) { return kLeft + kInset + (kPlot - 2 * kInset) * (day - first) / span; };
  const double top_balance = static_cast<double>(std::max<std::int64_t>(1, s.start));
  std::int64_t most = 1;
  for (const ScheduleRow& r : s.rows) most = std::max(most, r.installment);
  const double top_installment = static_cast<double>(most);

  std::string out = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}" font-family="sans-serif">)"
      "\n<title>Schedule of loan {2}</title>\n"
      R"(<rect width="100%" height="100%" fill="white"/>)"
      "\n"
      R"(<text x="{3}" y="30" font-size="18">Loan {2}: balance after each period, from {4}</text>)"
      "\n",
      kWidth, kHeight, escaped(s.loan), kLeft, Money::of_minor_units(s.start, d).text());

  out += amount_axis(kTop1, kHeight1, std::max<std::int64_t>(1, s.start), d);
  std::string points;
  for (const ScheduleRow& r : s.rows) {
    points += fmt::format("{:.1f},{:.1f} ", x_of(r.end),
                          kTop1 + kHeight1 - kHeight1 * static_cast<double>(r.balance) / top_balance);
  }
  if (!points.empty()) points.pop_back();
  out += fmt::format(R"(<polyline class="balance" fill="none" stroke="#1f5fa8" stroke-width="2" points="{}"/>)" "\n",
                     points);

  out += fmt::format(R"(<text x="{}" y="{}" font-size="16">Installment of each period: interest and capital</text>)"
                     "\n",
                     kLeft, kTop2 - 30);
  out += amount_axis(kTop2, kHeight2, most, d);
  const double bar = std::max(1.0, std::min(24.0, kPlot / static_cast<double>(std::max<std::size_t>(n, 1)) * 0.7));
  for (const ScheduleRow& r : s.rows) {
    const double x = x_of(r.end) - bar / 2;
    const double capital = kHeight2 * static_cast<double>(r.capital) / top_installment;
    const double interest = kHeight2 * static_cast<double>(r.interest) / top_installment;
    const double base = kTop2 + kHeight2;
    out += fmt::format(R"(<rect class="capital" x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="#1f5fa8">)"
                       "<title>{}: capital {}</title></rect>",
                       x, base - capital, bar, capital, store::iso_date(r.end), Money::of_minor_units(r.capital, d).text());
    out += fmt::format(R"(<rect class="interest" x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="#e8912d">)"
                       "<title>{}: interest {}</title></rect>\n",
                       x, base - capital - interest, bar, interest, store::iso_date(r.end),
                       Money::of_minor_units(r.interest, d).text());
  }
  // Dates under the bars: the first, the last and a few between.
  const std::size_t labels = std::min<std::size_t>(n, 7);
  for (std::size_t i = 0; i < labels; ++i) {
    const std::size_t k = labels == 1 ? 0 : i * (n - 1) / (labels - 1);
    const char* anchor = labels > 1 && i == 0 ? "start" : labels > 1 && i + 1 == labels ? "end" : "middle";
    out += fmt::format(R"(<text x="{:.1f}" y="{}" text-anchor="{}" font-size="12">{}</text>)" "\n",
                       x_of(s.rows[k].end), kTop2 + kHeight2 + 18, anchor, store::iso_date(s.rows[k].end));
  }
  const double legend = kTop2 + kHeight2 + 45;
  out += fmt::format(
      R"(<rect x="{0}" y="{1}" width="12" height="12" fill="#1f5fa8"/><text x="{2}" y="{3}" font-size="12">capital (and balance)</text>)"
      R"(<rect x="{4}" y="{1}" width="12" height="12" fill="#e8912d"/><text x="{5}" y="{3}" font-size="12">interest</text>)"
      "\n</svg>\n",
      kLeft, legend, kLeft + 18, legend + 11, kLeft + 200, kLeft + 218);
  return out;
}

}  // namespace app
