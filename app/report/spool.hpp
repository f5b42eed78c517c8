#pragma once
// A temporary file that holds what is made piece by piece until it may be
// handed on whole: a run's report waits there until every loan is settled.
#include <cstdio>
#include <string_view>

#include "report/report.hpp"

namespace app {

class Spool {
 public:
  // Throws Failure (status 1) when no temporary file can be made.
  Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  // Throws Failure (status 1) when the file cannot take it (a full disk).
  void write(std::string_view piece);
  // Everything written so far, in pieces, from the start.
  void copy_to(const Sink& out);

 private:
  std::FILE* file_;
};

}  // namespace app
