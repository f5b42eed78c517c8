/*
 * Draws a loan's schedule as a standalone SVG text: a line of the balance above, stacked bars of
 * capital and interest below, and a legend. The largest amounts give each panel its own axis, and
 * the widest axis label sets a left edge common to both, so that a date has the same x in either
 * panel. Elements are appended to one string in painting order, later ones covering earlier ones.
 * A schedule without rows returns early with a smaller picture of words, and the code after that
 * relies on there being at least one row.
 */
#include "report/svg_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/escape.hpp"
#include "store/dates.hpp"
#include "store/money.hpp"

namespace app {
namespace {

using store::Money;

// The vertical places depend on each other: the panels span 100 to 310 and 360 to 550, the legend
// sits at 596 and the closing line at 622, just inside the height of 640. Moving or growing a
// panel means checking the rest.
constexpr double kWidth = 960;
constexpr double kRight = 30;
constexpr double kTop1 = 100;  // the balance panel
constexpr double kHeight1 = 210;
constexpr double kTop2 = 360;  // the deductions panel
constexpr double kHeight2 = 190;
constexpr double kHeight = 640;
constexpr double kEmptyHeight = 170;
constexpr double kTickFont = 11;
constexpr double kDateFont = 11;
// Text is laid out by an estimate of its width: this much of the font size
// a character, a little more than the digits and most letters of a sans-serif
// font take.
constexpr double kCharWidth = 0.6;
constexpr double kLabelGap = 10;  // between two dates under the bars
constexpr const char* kCapital = "#1f5fa8";
constexpr const char* kInterest = "#e8912d";
constexpr const char* kBalance = "#2b2b2b";

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx, so a
// two-byte accented letter counts once.
std::size_t characters(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0u) != 0x80u;
  }));
}

double text_width(std::string_view s, double font) { return static_cast<double>(characters(s)) * font * kCharWidth; }

// Data from the database in the picture: escaped, and cut to `most`
// characters so that it keeps to its line.
std::string data_text(std::string_view raw, std::size_t most) {
  // The length is measured after escaping, since that is the text shown. The limit must be at
  // least 1, because most - 1 is unsigned; with 20, a longer text keeps 19 characters and the
  // ellipsis is the twentieth.
  std::string text = escaped(raw);
  if (characters(text) <= most) return text;
  std::size_t kept = 0;
  std::size_t at = 0;
  while (at < text.size() && kept < most - 1) {
    // Steps over a whole character, its lead byte and then its continuation bytes, so the cut
    // never splits one and leaves broken UTF-8.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0u) == 0x80u) ++at;
    ++kept;
  }
  return text.substr(0, at) + "…";
}

// `text` (not yet escaped for XML) as an SVG text element.
std::string text_element(double x, double y, double font, const char* anchor, std::string_view text,
                         std::string_view more = "") {
  // The text is escaped here, but `more` goes into the tag as it is: it must be ready-made
  // attributes beginning with a space.
  return fmt::format(R"(<text x="{:.1f}" y="{:.1f}" font-size="{}" text-anchor="{}"{}>{}</text>)" "\n", x, y, font,
                     anchor, more, xml_escaped(text));
}

// Grid steps of an amount axis: 1, 2 or 5 times a power of ten minor units,
// the smallest that reaches `top` in at most 5 steps.
std::int64_t axis_step(std::int64_t top) {
  // For a top of 1234 the steps 1, 2, 5, 10 and so on fail until 500, as 200 * 5 is only 1000 and
  // 500 * 5 reaches 2500.
  for (std::int64_t power = 1;; power *= 10) {
    for (const std::int64_t m : {1, 2, 5}) {
      if (m * power * 5 >= top) return m * power;
    }
  }
}

std::string amount_label(std::int64_t minor, std::int64_t step, int decimals) {
  std::int64_t unit = 1;
  // With 2 decimals the unit is 100: a step of 50000 gives labels such as 500, while a step of 50
  // keeps the decimals, as in 0.50.
  for (int i = 0; i < decimals; ++i) unit *= 10;
  // Whole steps need no decimals: 2000, not 2000.00.
  if (step % unit == 0) return Money::of_minor_units(minor / unit, 0).text();
  return Money::of_minor_units(minor, decimals).text();
}

// Label i belongs to the amount i * step, from 0 up to top, so there is one label more than there
// are steps.
struct Axis {
  std::int64_t step = 1;
  std::int64_t top = 1;  // the last grid line, at or above every amount
  std::vector<std::string> labels;
};

Axis amount_axis(std::int64_t most, int decimals) {
  Axis a;
  // Raising the amount to at least 1 keeps top above zero, which the scales divide by, and gives
  // at least two labels. A most of 1234 gets step 500, top 1500 and the four labels 0 to 1500.
  a.step = axis_step(std::max<std::int64_t>(1, most));
  a.top = (std::max<std::int64_t>(1, most) + a.step - 1) / a.step * a.step;
  for (std::int64_t v = 0; v <= a.top; v += a.step) a.labels.push_back(amount_label(v, a.step, decimals));
  return a;
}

// SVG's y grows downwards, so bottom() is the larger y and amounts are subtracted from it.
struct Plot {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  [[nodiscard]] double bottom() const { return top + height; }
  [[nodiscard]] double right() const { return left + width; }
};

// The panel's ground, a line at each date written, its grid lines with
// their amounts left of it, and its axes.
std::string panel(const Plot& p, const Axis& a, const char* id, const std::vector<double>& dates) {
  std::string out = fmt::format(
      R"(<rect class="plot" id="{}" x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="#fafafa"/>)" "\n", id,
      p.left, p.top, p.width, p.height);
  for (const double x : dates) {
    out += fmt::format(R"(<line x1="{0:.1f}" y1="{1:.1f}" x2="{0:.1f}" y2="{2:.1f}" stroke="#e6e6e6"/>)" "\n", x, p.top,
                       p.bottom());
  }
  for (std::size_t i = 0; i < a.labels.size(); ++i) {
    // Spaces the labels evenly from the bottom up: with four labels in a panel from 100 to 310,
    // label 1 lies at 240. The axis needs two labels or more, or this divides by zero.
    const double y = p.bottom() - p.height * static_cast<double>(i) / static_cast<double>(a.labels.size() - 1);
    // The line at zero is left to the axis path drawn last.
    if (i > 0) {
      out += fmt::format(R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="#dddddd"/>)" "\n", p.left,
                         y, p.right(), y);
    }
    // SVG places text by its baseline, so it is lowered by about a third of the font size to look
    // centred on the grid line.
    out += text_element(p.left - 8, y + kTickFont * 0.35, kTickFont, "end", a.labels[i]);
  }
  out += fmt::format(R"(<path d="M{0:.1f},{1:.1f} V{2:.1f} H{3:.1f}" fill="none" stroke="#555555"/>)" "\n", p.left,
                     p.top, p.bottom(), p.right());
  return out;
}

// The rows whose dates are written under the bars: the first and the last,
// and between them as many as fit without two touching.
std::vector<std::size_t> labelled(const std::vector<double>& xs, double width) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Takes positions greedily from the left, which needs xs in ascending order.
    if (out.empty() || xs[i] - xs[out.back()] >= width + kLabelGap) out.push_back(i);
  }
  const std::size_t last = xs.size() - 1;
  // The last position has precedence: earlier ones too near it are dropped, even the first. With a
  // width of 66 and a gap of 10, positions 0, 40, 80 and 120 first keep 0 and 80; then 80 gives
  // way and 0 and 120 remain. An empty xs stops at the empty test, before the wrapped value of
  // last matters.
  if (!out.empty() && out.back() != last) {
    while (!out.empty() && xs[last] - xs[out.back()] < width + kLabelGap) out.pop_back();
    out.push_back(last);
  }
  return out;
}

std::string periods_text(std::size_t n) { return fmt::format("{} period{}", n, n == 1 ? "" : "s"); }

}  // namespace

// Zero booked rows turns the distinction off: no bar is drawn as projected.
std::string schedule_chart(const Schedule& s) { return schedule_chart(s, 0); }

// `booked` is how many rows at the front of the schedule are booked; the bars of the rows after
// them are drawn paler.
std::string schedule_chart(const Schedule& s, std::size_t booked) {
  const int d = s.decimals;
  const auto money = [d](std::int64_t minor) { return Money::of_minor_units(minor, d).text(); };
  const std::size_t n = s.rows.size();
  const std::string loan = data_text(s.loan, 20);
  // Nothing to draw is said in words, not as an empty grid, on a smaller picture.
  const double height = n == 0 ? kEmptyHeight : kHeight;
  std::string out = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}" font-family="sans-serif">)"
      "\n<title>{2}</title>\n"
      R"(<rect width="100%" height="100%" fill="white"/>)"
      "\n",
      kWidth, height, xml_escaped(fmt::format("Schedule of loan {}", loan)));
  out += text_element(20, 32, 16, "start",
                      fmt::format("Loan {} (payroll type {}): balance and deductions", loan, data_text(s.payroll, 20)),
                      R"( font-weight="bold")");
  if (n == 0) {
    std::string why = s.stopped;
    // The reason opens the sentence here, so an ASCII small first letter is made a capital; the
    // closing line of the full chart puts it after "Ends: " unchanged.
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] = static_cast<char>(why[0] - 'a' + 'A');
    out += text_element(kWidth / 2, 100, 20, "middle", s.paid_off ? "Paid off: nothing is left to deduct"
                                                                  : "No period to draw", R"( font-weight="bold")");
    out += text_element(kWidth / 2, 130, 13, "middle",
                        fmt::format("{}; balance {} (amounts in the loan's currency)", why, money(s.start)));
    return out + "</svg>\n";
  }
  const ScheduleRow& first_row = s.rows.front();
  const ScheduleRow& last_row = s.rows.back();
  out += text_element(20, 54, 12, "start",
                      fmt::format("{} ending {} to {}, from a balance of {}; amounts in the loan's currency",
                                  periods_text(n), store::iso_date(first_row.end), store::iso_date(last_row.end),
                                  money(s.start)));

  // The starting balance is a point of the line too, so the axis must reach it even when every
  // later balance is lower.
  std::int64_t most_balance = s.start;
  std::int64_t most_deduction = 0;
  for (const ScheduleRow& r : s.rows) {
    most_balance = std::max(most_balance, r.balance);
    most_deduction = std::max(most_deduction, r.interest + r.capital);
  }
  const Axis balance_axis = amount_axis(most_balance, d);
  const Axis deduction_axis = amount_axis(most_deduction, d);
  double widest = 0;
  for (const Axis* a : {&balance_axis, &deduction_axis}) {
    for (const std::string& label : a->labels) widest = std::max(widest, text_width(label, kTickFont));
  }
  // The 20 leaves room for the gap of 8 between label and axis and a margin at the picture's edge.
  // Labels of 12 characters take 79.2, which moves the edge from 70 to 99.2.
  const double left = std::max(70.0, widest + 20);
  const Plot balance_plot{left, kTop1, kWidth - kRight - left, kHeight1};
  const Plot deduction_plot{left, kTop2, kWidth - kRight - left, kHeight2};

  // By date: the balance starts at the end of the period before the first,
  // and each period is drawn at its end, inset so that the widest bar keeps
  // inside the plot.
  const host::Date from = std::min(first_row.starts_after, first_row.end - 1);
  // `from` is at least a day before the first end, so a single period still has a width; the floor
  // of 1 guards the division in x_of.
  const double span = std::max(1, last_row.end - from);
  // With a left edge of 70 the plot is 860 wide: 12 periods would give 49 and are capped at 24,
  // while 60 periods give 9.8. The factor 0.7 leaves space between evenly spaced bars.
  const double bar = std::max(1.0, std::min(24.0, (deduction_plot.width - 20) / static_cast<double>(n) * 0.7));
  const double inset = bar / 2 + 6;
  const auto x_of = [&](host::Date day) {
    // Places a day in proportion to the calendar, not to its row number, so periods of unequal
    // length lie unequally far apart.
    return left + inset + (balance_plot.width - 2 * inset) * static_cast<double>(day - from) / span;
  };
  std::vector<double> xs;
  for (const ScheduleRow& r : s.rows) xs.push_back(x_of(r.end));
  // The dates written: where the balance starts, and the periods' ends.
  std::vector<host::Date> days{from};
  // Entry 0 is the start and entry k is row k - 1, in days and day_xs alike; the indexes in
  // `dates` refer to these two, not to the rows.
  std::vector<double> day_xs{x_of(from)};
  for (std::size_t i = 0; i < n; ++i) {
    days.push_back(s.rows[i].end);
    day_xs.push_back(xs[i]);
  }
  const std::vector<std::size_t> dates = labelled(day_xs, text_width("0000-00-00", kDateFont));
  std::vector<double> date_xs;
  for (const std::size_t k : dates) date_xs.push_back(day_xs[k]);

  out += text_element(left, kTop1 - 12, 13, "start", "Balance after each period", R"( font-weight="bold")");
  out += panel(balance_plot, balance_axis, "balance-plot", date_xs);
  const auto y_balance = [&](std::int64_t amount) {
    return balance_plot.bottom() -
           balance_plot.height * static_cast<double>(amount) / static_cast<double>(balance_axis.top);
  };
  // The line has one point more than there are rows, as it begins at the starting balance.
  std::string points = fmt::format("{:.1f},{:.1f}", x_of(from), y_balance(s.start));
  for (std::size_t i = 0; i < n; ++i) points += fmt::format(" {:.1f},{:.1f}", xs[i], y_balance(s.rows[i].balance));
  out += fmt::format(R"(<polyline class="balance" fill="none" stroke="{}" stroke-width="2" points="{}"/>)" "\n",
                     kBalance, points);
  out += fmt::format(R"(<circle class="start" cx="{:.1f}" cy="{:.1f}" r="3.5" fill="{}"><title>{}</title></circle>)"
                     "\n",
                     x_of(from), y_balance(s.start), kBalance,
                     xml_escaped(fmt::format("{}: balance {}", store::iso_date(from), money(s.start))));

  out += text_element(left, kTop2 - 12, 13, "start", "Deduction of each period: capital and interest",
                      R"( font-weight="bold")");
  out += panel(deduction_plot, deduction_axis, "deduction-plot", date_xs);
  // Picture units per minor unit, common to both parts of a bar so that their heights add up.
  const double scale = deduction_plot.height / static_cast<double>(deduction_axis.top);
  for (std::size_t i = 0; i < n; ++i) {
    const ScheduleRow& r = s.rows[i];
    const double x = xs[i] - bar / 2;
    // A negative amount gets a bar of no height, as a rect may not have a negative one; its title
    // still tells the real amount.
    const double capital = scale * static_cast<double>(std::max<std::int64_t>(0, r.capital));
    const double interest = scale * static_cast<double>(std::max<std::int64_t>(0, r.interest));
    const double base = deduction_plot.bottom();
    const std::string day = store::iso_date(r.end);
    // With 3 booked of 12, rows 0 to 2 are solid and rows 3 to 11 projected.
    const bool projected = booked > 0 && i >= booked;
    const char* lighter = projected ? R"( fill-opacity="0.45")" : "";
    const char* what = projected ? " (projected)" : "";
    out += fmt::format(R"(<rect class="capital" x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"{}>)"
                       "<title>{}</title></rect>",
                       x, base - capital, bar, capital, kCapital, lighter,
                       xml_escaped(fmt::format("{}: capital {}{}", day, money(r.capital), what)));
    // Interest is stacked on the capital: from a base of 550, a capital 100 high starts at y 450
    // and an interest 20 high at 430.
    out += fmt::format(R"(<rect class="interest" x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"{}>)"
                       "<title>{}</title></rect>\n",
                       x, base - capital - interest, bar, interest, kInterest, lighter,
                       xml_escaped(fmt::format("{}: interest {}{}", day, money(r.interest), what)));
  }
  for (const std::size_t k : dates) {
    out += fmt::format(R"(<line x1="{0:.1f}" y1="{1:.1f}" x2="{0:.1f}" y2="{2:.1f}" stroke="#555555"/>)" "\n",
                       day_xs[k], deduction_plot.bottom(), deduction_plot.bottom() + 4);
    out += text_element(day_xs[k], deduction_plot.bottom() + 18, kDateFont, "middle", store::iso_date(days[k]));
  }

  // The legend, each entry after the one before.
  const double legend = deduction_plot.bottom() + 46;
  double x = left;
  // Each mark is formatted with the current x before the call, and the call then moves x on for
  // the next entry. For "capital" that is 18 + 50.4 + 24, or 92.4.
  const auto entry = [&](const std::string& mark, const std::string& label) {
    out += mark;
    out += text_element(x + 18, legend + 4, 12, "start", label);
    x += 18 + text_width(label, 12) + 24;
  };
  entry(fmt::format(R"(<rect x="{:.1f}" y="{:.1f}" width="12" height="12" fill="{}"/>)", x, legend - 7, kCapital),
        "capital");
  entry(fmt::format(R"(<rect x="{:.1f}" y="{:.1f}" width="12" height="12" fill="{}"/>)", x, legend - 7, kInterest),
        "interest");
  entry(fmt::format(R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="{}" stroke-width="2"/>)", x,
                    legend, x + 12, legend, kBalance),
        "balance");
  // The paler shade needs explaining only when the chart has both booked and projected bars.
  if (booked > 0 && booked < n) {
    entry(fmt::format(R"(<rect x="{:.1f}" y="{:.1f}" width="12" height="12" fill="{}" fill-opacity="0.45"/>)", x,
                      legend - 7, kCapital),
          "lighter: projected");
  }
  // How many characters of size 12 fit between the left edge and the right margin: 860 / 7.2 gives
  // 119 at a left edge of 70.
  const auto fitting = static_cast<std::size_t>((kWidth - kRight - left) / (12 * kCharWidth));
  out += text_element(left, legend + 26, 12, "start", data_text(fmt::format("Ends: {}", s.stopped), fitting));
  return out + "</svg>\n";
}

}  // namespace app
