#pragma once
// The result of a run for people (a table with totals) and for programs (csv,
// json: the same rows), written as the loans come.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_report.hpp"

namespace app {

enum class Format { table, csv, json };

// Where a report goes, piece by piece; it throws when a piece cannot be written.
using Sink = std::function<void(std::string_view)>;

// One run's report, made as the run goes: its heading, then each loan, then
// the totals, handed to a sink in pieces of bounded size.
class ReportWriter {
 public:
  ReportWriter(Format format, Sink out);
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  ~ReportWriter();

  // The heading: all of `head` but its loans. It is kept by reference until end().
  void begin(const RunReport& head);
  void loan(const LoanResult& result);
  // The totals; the sink has every piece when it returns.
  void end();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

std::string render(const RunReport& report, Format format);
// Several runs as one document: one csv (its run column tells them apart),
// one json array, or the tables one after the other.
std::string render(const std::vector<RunReport>& reports, Format format);

}  // namespace app
