/*
 * Sets how a command meets signals, and words the message for one that was cut short. The handler
 * only hands the signal's number to the store, since it can run in the middle of any other work.
 */
#include "run/interrupt.hpp"

#include <signal.h>

#include "store/database.hpp"

namespace app {
namespace {

extern "C" void note_signal(int signal) { store::interrupt(signal); }

}  // namespace

void handle_signals(bool writes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A command that only reads keeps the existing handling of SIGINT and SIGTERM.
  if (!writes) return;

  struct sigaction note {};
  note.sa_handler = note_signal;
  // Calls under way go on; a wait for a lock ends at its next look.
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  // With both signals in the mask, neither can interrupt the handler while it runs for the other.
  sigaddset(&note.sa_mask, SIGINT);
  sigaddset(&note.sa_mask, SIGTERM);
  sigaction(SIGINT, &note, nullptr);
  sigaction(SIGTERM, &note, nullptr);
}

// The views point at string literals, so they stay valid after the call.
std::string_view interrupted_message(std::string_view command) {
  if (command == "settle") return "interrupted; nothing was settled";
  if (command == "close") return "interrupted; the period was not closed";
  if (command == "reopen") return "interrupted; the period was not reopened";
  if (command == "skip") return "interrupted; the period was not skipped";
  if (command == "discard") return "interrupted; nothing was discarded";
  if (command == "import") return "interrupted; nothing was imported";
  if (command == "copy") return "interrupted; nothing was copied";
  if (command == "init") return "interrupted; the tables were not made or brought up to date";
  if (command == "demo") return "interrupted; the demo database was not made";
  return "interrupted; nothing was written";
}

}  // namespace app
