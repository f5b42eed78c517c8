/*
 * Maps a caught exception to an exit status, an HTTP status and a message, so that handlers can
 * throw and leave the answer to one place.
 */
#include "web/server/refusal.hpp"

#include <fmt/format.h>

#include <exception>

#include "checks/integrity.hpp"
#include "store/database.hpp"

namespace app::web {

int http_status_of(Exit exit) {
  switch (exit) {
    case Exit::done: return 200;
    case Exit::usage: return 400;
    case Exit::bad_input:
    case Exit::stopped: return 422;
    case Exit::busy: return 409;
    case Exit::damaged:
    case Exit::failure: return 500;
  }
  // Reached by a value outside the enumeration; the switch has no default, which lets a compiler
  // warn when a new status is not handled.
  return 500;
}

const char* exit_name(Exit exit) {
  switch (exit) {
    case Exit::done: return "done";
    case Exit::usage: return "usage";
    case Exit::bad_input: return "bad_input";
    case Exit::stopped: return "stopped";
    case Exit::busy: return "busy";
    case Exit::damaged: return "damaged";
    case Exit::failure: return "failure";
  }
  return "failure";
}

// Must be called from within a catch block: the bare throw below ends the program when no
// exception is being handled.
Refusal refusal_of_current_exception() {
  const auto with = [](Exit exit, std::string message) {
    return Refusal{http_status_of(exit), exit, std::move(message)};
  };
  try {
    throw;
  } catch (const Failure& e) {
    return with(e.status(), e.message());
  } catch (const store::Error& e) {
    // Busy is asked before the kinds, so a lock is answered with 409 and the advice to try again.
    if (e.busy()) {
      return with(Exit::busy, fmt::format("the database is locked by another program; try again when it has "
                                          "finished ({})",
                                          e.what()));
    }
    if (e.kind() == store::Error::Kind::interrupted) {
      return with(Exit::failure, "the server is stopping; nothing was written");
    }
    if (e.kind() == store::Error::Kind::layout) return with(Exit::bad_input, e.what());
    if (is_damage(e)) return with(Exit::damaged, damaged_message("the payroll database", {e.what()}));
    return with(Exit::failure, fmt::format("database failure: {}; nothing was changed", e.what()));
  } catch (const std::exception& e) {
    // Comes last because handlers are tried in order, and this one would take the more specific
    // types derived from it.
    return with(Exit::failure, e.what());
  }
}

}  // namespace app::web
