// pgdta schedule --chart, looked at as a picture: from the SVG's own
// coordinates no two pieces of text overlap and every bar lies inside its
// plot; rendered to PNG, the picture has the size the SVG says.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app_fixture.hpp"

namespace {
using namespace pgdta_test;

// Coordinates are the SVG's, where y grows downward: top is the smaller y and bottom the larger.
// `what` names the box in failure messages, and for texts it is also the string the test searches.
struct Box {
  double left, top, right, bottom;
  std::string what;
};

// The comparisons are strict, so boxes that only touch do not overlap: one ending at x = 10 beside
// one starting at x = 10 passes.
bool overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Not symmetric: the first box must lie within the second. Shared edges count as inside, and a box
// of no size serves to test a single point.
bool inside(const Box& inner, const Box& outer) {
  constexpr double kSlack = 0.05;  // coordinates are written to a tenth
  return inner.left >= outer.left - kSlack && inner.right <= outer.right + kSlack && inner.top >= outer.top - kSlack &&
         inner.bottom <= outer.bottom + kSlack;
}

// The closing quote must follow the digits, so a value with a unit such as "12px" is not found. A
// missing attribute fails the test without stopping it, and the 0 lets the caller go on to its
// other checks.
double number(const std::string& element, const std::string& attribute) {
  std::smatch m;
  if (!std::regex_search(element, m, std::regex("\\b" + attribute + "=\"(-?[0-9.]+)\""))) {
    ADD_FAILURE() << "no " << attribute << " in " << element;
    return 0;
  }
  return std::stod(m[1]);
}

// The text an element's content shows.
std::string shown(std::string xml) {
  // `&amp;` comes last so that nothing is decoded twice: "&amp;lt;" ends as the text "&lt;".
  // Decoded first, it would go on to become "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) xml = std::regex_replace(xml, std::regex(entity), character);
  return xml;
}

// Characters as shown: a UTF-8 sequence is one.
std::size_t shown_characters(const std::string& text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have 10 as their top two bits and are not counted. "×" is the bytes
  // C3 97: C3 counts, 97 does not, which gives 1.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xc0u) != 0x80u ? 1 : 0;
  return n;
}

// The box a text element takes, by the same estimate a reader of the file
// would make: 0.6 of the font size a character, from 0.8 of it above the
// baseline to 0.2 below.
std::vector<Box> text_boxes(const std::string& svg) {
  std::vector<Box> out;
  // Content stops at the first "<", so only text elements without child elements are matched. The
  // regex is a named object because the iterator keeps a pointer to it.
  const std::regex text("<text ([^>]*)>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[1];
    const double x = number(attributes, "x");
    const double y = number(attributes, "y");
    const double font = number(attributes, "font-size");
    const std::string content = shown((*it)[2]);
    const double width = static_cast<double>(shown_characters(content)) * font * 0.6;
    std::smatch anchor;
    std::regex_search(attributes, anchor, std::regex("text-anchor=\"([a-z]+)\""));
    // x means the end, the middle or the start of the text, depending on the anchor. With x = 100
    // and a width of 72, left is 28, 64 or 100. Without an anchor attribute the submatch compares
    // as empty and the text starts at x.
    const double left = anchor[1] == "end" ? x - width : anchor[1] == "middle" ? x - width / 2 : x;
    // y is the baseline, not the top: y = 50 with a font size of 10 gives a box from 42 to 52.
    out.push_back({left, y - 0.8 * font, left + width, y + 0.2 * font, content});
  }
  return out;
}

// The marker is pasted into the regex, so it must hold no characters special to one. Boxes come
// back in document order, which the test relies on to pair each interest bar with its capital bar;
// no match gives an empty vector.
std::vector<Box> rects(const std::string& svg, const std::string& marker) {
  std::vector<Box> out;
  const std::regex rect("<rect ([^>]*" + marker + "[^>]*)>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    const std::string a = (*it)[1];
    const double x = number(a, "x");
    const double y = number(a, "y");
    out.push_back({x, y, x + number(a, "width"), y + number(a, "height"), a});
  }
  return out;
}

struct Point {
  double x, y;
};

// Needs the class before the points within one tag. Without such an element the result is empty,
// which the test's check on the number of points then reports.
std::vector<Point> balance_points(const std::string& svg) {
  std::smatch m;
  std::vector<Point> out;
  if (!std::regex_search(svg, m, std::regex("class=\"balance\"[^>]*points=\"([^\"]*)\""))) return out;
  const std::string points = m[1];
  const std::regex point("(-?[0-9.]+),(-?[0-9.]+)");
  for (auto it = std::sregex_iterator(points.begin(), points.end(), point); it != std::sregex_iterator(); ++it) {
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return out;
}

// Width and height from a PNG's header (its IHDR chunk).
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  // 24 bytes reach just past the height, the last field read. Anything shorter or without the two
  // names gives 0 by 0, which matches no real picture.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Most significant byte first: 00 00 03 20 gives 800. The cast matters where char is signed: a
    // byte of 80 or more would otherwise extend its sign and set all the higher bits.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// `periods` also picks the checks: 0 means a loan already paid off, for which the three dates are
// not looked at.
struct ChartCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  const char* name;
  const char* records;                  // over the fixture's TNM 'M', CPR 'P1' and CMP 'FIX' (2 %)
  std::vector<std::string> closed;      // periods settled and closed first
  std::size_t periods;                  // drawn
  const char* start;                    // the end of the period before the first drawn
  const char* first_end;                // of the first period drawn; "" for none
  const char* last_end;
};

// Found by GoogleTest through the argument's type, so a failing case is shown by name instead of
// as raw bytes.
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.name; }

// The periods follow from Plazo / Amortizacion: 10800 / 30 = 360 months, January 2024 to December
// 2053, and 90 / 30 = 3. In PaidOff the first 60.00 holds 2.00 of interest at 2 %, so 58.00 goes
// to capital, and P2 takes the remaining 42.00.
const ChartCase kChartCases[] = {
    {"ThreeHundredSixtyInstallments",
     "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
     "F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 250000, '2024-01-01', 10800, 30, 0, 0, NULL, 0);",
     {}, 360, "2023-12-31", "2024-01-31", "2053-12-31"},
    {"ThreeInstallments",
     "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
     "F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 1200, '2024-01-01', 90, 30, 0, 0, NULL, 0);",
     {}, 3, "2023-12-31", "2024-01-31", "2024-03-31"},
    {"PaidOff",
     "INSERT INTO CPR VALUES ('P2', 'M', '2024-02-29');"
     "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, CMP_ID, MONTO, F_INICIO, Plazo, Amortizacion, TASA, PLAZO_DEDUC, "
     "F_ULT_DSCTO, CUOTA) VALUES ('L', 'E', 'FIX', 100, '2024-01-01', 360, 30, 2, 0, NULL, 60);",
     {"P1", "P2"}, 0, "", "", ""},
};

class ScheduleChart : public AppBase, public ::testing::WithParamInterface<std::tuple<Store, ChartCase>> {
 protected:
  [[nodiscard]] Store store() const override { return std::get<0>(GetParam()); }
};

TEST_P(ScheduleChart, ReadsAtAGlance) {
  const ChartCase& c = std::get<1>(GetParam());
  sql(c.records);
  // Closing matters as much as settling: schedule projects a period again while its run is open,
  // so without it the loan would still have periods to draw.
  for (const std::string& period : c.closed) {
    ASSERT_EQ(settle(period).status, kDone) << period;
    ASSERT_EQ(run({"close", "--db", db_, "--period", period}).status, kDone) << period;
  }
  const fs::path chart = dir_ / "chart.svg";
  const Outcome o = run({"schedule", "--db", db_, "--loan", "L", "--chart", chart.string()});
  ASSERT_EQ(o.status, kDone) << o.err;
  const std::string svg = slurp(chart);
  std::smatch root;
  ASSERT_TRUE(std::regex_search(svg, root, std::regex("<svg [^>]*>")));
  const double width = number(root[0], "width");
  const double height = number(root[0], "height");
  const Box picture{0, 0, width, height, "the picture"};

  const std::vector<Box> texts = text_boxes(svg);
  // With no texts found, the loops below would pass without checking anything.
  ASSERT_FALSE(texts.empty());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(inside(texts[i], picture)) << "off the picture: " << texts[i].what;
    // Starting after i compares each pair once and never a text with itself.
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(overlap(texts[i], texts[j])) << "'" << texts[i].what << "' overlaps '" << texts[j].what << "'";
    }
  }
  // A part of one text element is enough, but a phrase split over two elements is not found.
  const auto said = [&](const std::string& what) {
    for (const Box& t : texts) {
      if (t.what.find(what) != std::string::npos) return true;
    }
    return false;
  };

  const std::vector<Box> capital = rects(svg, "class=\"capital\"");
  const std::vector<Box> interest = rects(svg, "class=\"interest\"");
  EXPECT_EQ(capital.size(), c.periods);
  EXPECT_EQ(interest.size(), c.periods);
  if (c.periods == 0) {
    EXPECT_TRUE(said("Paid off")) << svg;
    EXPECT_TRUE(said("paid off by the period ending 2024-02-29")) << svg;
    EXPECT_TRUE(rects(svg, "class=\"plot\"").empty()) << "an empty grid drawn for a paid-off loan";
  } else {
    EXPECT_TRUE(said(std::to_string(c.periods) + " period" + (c.periods == 1 ? "" : "s") + " ending " + c.first_end +
                     " to " + c.last_end))
        << "the periods drawn are named";
    EXPECT_TRUE(said("amounts in the loan's currency"));
    const std::vector<Box> deductions = rects(svg, "id=\"deduction-plot\"");
    const std::vector<Box> balances = rects(svg, "id=\"balance-plot\"");
    // These two stop the test on failure, since the checks below index the first plot of each
    // kind.
    ASSERT_EQ(deductions.size(), 1u);
    ASSERT_EQ(balances.size(), 1u);
    for (const std::vector<Box>* bars : {&capital, &interest}) {
      for (const Box& bar : *bars) EXPECT_TRUE(inside(bar, deductions[0])) << bar.what;
    }
    // Each deduction's interest sits on its capital.
    for (std::size_t i = 0; i < capital.size(); ++i) {
      // Downward y makes the interest bar's bottom meet the capital bar's top. The bottom is a sum
      // of two rounded numbers, so it may be a tenth off; the left edges are written directly and
      // must agree.
      EXPECT_NEAR(interest[i].bottom, capital[i].top, 0.11) << i;
      EXPECT_NEAR(interest[i].left, capital[i].left, 0.01) << i;
    }
    // The balance from where it starts, a point before the first period, to
    // 0 after the last; each point in its plot.
    const std::vector<Point> line = balance_points(svg);
    ASSERT_EQ(line.size(), c.periods + 1);
    EXPECT_LT(line[0].x, capital[0].left);
    for (const Point& p : line) {
      EXPECT_TRUE(inside({p.x, p.y, p.x, p.y, ""}, balances[0])) << p.x << "," << p.y;
      // A larger y is a lower balance, so no point may have a smaller y than the first.
      EXPECT_GE(p.y, line[0].y) << "the balance starts at its highest";
    }
    EXPECT_NEAR(line.back().y, balances[0].bottom, 0.05);
    // Under the bars: where the balance starts and the last period's end.
    const auto written = [&](const std::string& day) {
      // The whole text must equal the day. The line naming the periods also contains the last end,
      // so a search for a part would pass even with no label under the bars.
      return std::any_of(texts.begin(), texts.end(), [&](const Box& t) { return t.what == day; });
    };
    EXPECT_TRUE(written(c.start));
    EXPECT_TRUE(written(c.last_end));
  }

  // Checked only here, so that a machine without the renderer still runs all the coordinate
  // checks; the skip leaves just the PNG part out.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin, in tools/install-deps): the chart "
                    "was checked by its coordinates but not rendered";
  }
  const fs::path png = dir_ / "chart.png";
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png.string() + "' '" + chart.string() + "'").c_str()), 0);
  const auto [png_width, png_height] = png_size(slurp(png));
  // The cast drops any fraction of the SVG's size before comparing it with the whole pixels of the
  // PNG.
  EXPECT_EQ(png_width, static_cast<std::uint32_t>(width));
  EXPECT_EQ(png_height, static_cast<std::uint32_t>(height));
}

// Every case runs on both stores, 2 x 3 = 6 tests. The store in the name keeps them distinct, as
// in PaidOff_SQLite and PaidOff_PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Schedule, ScheduleChart,
                         ::testing::Combine(::testing::Values(Store::sqlite, Store::postgresql),
                                            ::testing::ValuesIn(kChartCases)),
                         [](const auto& param) {
                           return std::string(std::get<1>(param.param).name) +
                                  (std::get<0>(param.param) == Store::sqlite ? "_SQLite" : "_PostgreSQL");
                         });

}  // namespace
