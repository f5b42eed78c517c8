#pragma once
// The writes of the web page, each the command's own function under the
// server's one write at a time, told as the command tells it.
#include <string>
#include <vector>

#include "run/run_report.hpp"
#include "web/server/site.hpp"

namespace app::web {

// What a write did: the command's line, then its notes.
struct Done {
  std::string message;
  std::vector<std::string> notes;
};

struct Settled {
  RunReport report;
  std::vector<std::string> notes;
};

// A settle of `period` (`type` "C" for a calculation run), or its dry run:
// settled and reported, then rolled back.
Settled settle_action(Site& site, const std::string& period, const std::string& type, bool dry_run);
Done close_action(Site& site, const std::string& period);
Done reopen_action(Site& site, const std::string& period);
Done skip_action(Site& site, const std::string& period, const std::string& reason);
Done discard_action(Site& site, const std::string& period, const std::string& type);
// A CSV file loaded into `table`: every problem told, nothing written unless
// all pass.
Done import_action(Site& site, const std::string& table, const std::string& text, const std::string& file_name,
                   bool replace);

}  // namespace app::web
