#include "pg.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>

namespace store::postgres {
namespace {

// The cancel handles of the open connections, for a signal handler to read.
std::array<std::atomic<PGcancel*>, 8> cancels{};
static_assert(std::atomic<PGcancel*>::is_always_lock_free);

void keep_cancel(PGcancel* cancel) {
  for (std::atomic<PGcancel*>& slot : cancels) {
    PGcancel* empty = nullptr;
    if (slot.compare_exchange_strong(empty, cancel)) return;
  }
  // More connections than slots: this one's waits end at their timeout.
}

void drop_cancel(PGcancel* cancel) {
  for (std::atomic<PGcancel*>& slot : cancels) {
    PGcancel* mine = cancel;
    if (slot.compare_exchange_strong(mine, nullptr)) return;
  }
}

// lock_not_available: the advisory lock's wait ran out.
constexpr std::string_view kLockNotAvailable = "55P03";
constexpr std::string_view kInvalidCatalogName = "3D000";
constexpr std::string_view kInsufficientPrivilege = "42501";

std::string trimmed(const char* message) {
  std::string m = message != nullptr ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

}  // namespace

Connection::Connection(const std::string& conninfo) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (conn_ == nullptr) throw Error(Error::Kind::other, "cannot connect: out of memory");
  const char* host = PQhost(conn_);
  name_ = fmt::format("database '{}' on {}:{} as {}", PQdb(conn_) != nullptr ? PQdb(conn_) : "",
                      host != nullptr && *host != '\0' ? host : "localhost", PQport(conn_) != nullptr ? PQport(conn_) : "",
                      PQuser(conn_) != nullptr ? PQuser(conn_) : "");
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    const bool missing = message.find("database \"") != std::string::npos &&
                         message.find("does not exist") != std::string::npos;
    if (missing) {
      throw Error(Error::Kind::missing,
                  fmt::format("there is no {}: create it (createdb, or CREATE DATABASE) and then its tables with "
                              "'pgdta init --db URI' ({})",
                              name_, message));
    }
    throw Error(Error::Kind::other, fmt::format("cannot connect to {}: {}", name_, message));
  }
  // Reals come back in their shortest exact text, whatever the server's default.
  // A backslash in a quoted text is the character itself: the module quotes
  // its currency code by doubling quotes alone, so with backslashes as
  // escapes a code could end its literal early.
  const Result setup = exec("SET standard_conforming_strings = on; SET extra_float_digits = 1; "
                            "SET client_min_messages = warning");
  try {
    check(setup, "setting up the connection");
    const char* conforming = PQparameterStatus(conn_, "standard_conforming_strings");
    if (conforming == nullptr || std::string_view(conforming) != "on") {
      throw Error(Error::Kind::other,
                  fmt::format("{} keeps standard_conforming_strings off, so a backslash in a quoted text would "
                              "escape; pgdta needs a server that sets it on",
                              name_));
    }
  } catch (...) {
    PQfinish(conn_);
    conn_ = nullptr;
    throw;
  }
  cancel_ = PQgetCancel(conn_);
  if (cancel_ != nullptr) keep_cancel(cancel_);
}

Connection::~Connection() {
  if (cancel_ != nullptr) {
    drop_cancel(cancel_);
    PQfreeCancel(cancel_);
  }
  PQfinish(conn_);
}

void cancel_statements() noexcept {
  for (std::atomic<PGcancel*>& slot : cancels) {
    if (PGcancel* cancel = slot.load()) {
      std::array<char, 256> error{};
      PQcancel(cancel, error.data(), static_cast<int>(error.size()));
    }
  }
}

Result Connection::exec(std::string_view sql) { return Result(PQexec(conn_, std::string(sql).c_str())); }

Result Connection::exec(std::string_view sql, const std::vector<const char*>& params) {
  return Result(PQexecParams(conn_, std::string(sql).c_str(), static_cast<int>(params.size()), nullptr,
                             params.data(), nullptr, nullptr, 0));
}

void Connection::check(const Result& r, std::string_view doing) const {
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) return;
  std::string message = trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
  if (message.empty()) message = trimmed(PQerrorMessage(conn_));
  if (PQstatus(conn_) == CONNECTION_BAD) message += " (the connection to the server was lost)";
  const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view sqlstate = state != nullptr ? state : "";
  Error::Kind kind = Error::Kind::other;
  if (sqlstate == kLockNotAvailable) kind = Error::Kind::busy;
  if (sqlstate == kInvalidCatalogName) kind = Error::Kind::missing;
  if (sqlstate == kInsufficientPrivilege) {
    message += fmt::format(" ({}: grant that role the privilege, or connect as a role that has it)", name_);
  }
  throw Error(kind, doing.empty() ? message : fmt::format("{}: {}", doing, message));
}

std::string numbered_parameters(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
      out += '$';
      continue;
    }
    out += c;
  }
  return out;
}

std::string quote_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> search_path_names(std::string_view setting, std::string_view user) {
  std::vector<std::string> names;
  std::string name;
  bool quoted = false;
  bool any = false;
  const auto end_name = [&] {
    if (any) names.push_back(!quoted && name == "$user" ? std::string(user) : name);
    name.clear();
    quoted = false;
    any = false;
  };
  for (std::size_t i = 0; i < setting.size(); ++i) {
    const char c = setting[i];
    if (c == '"') {
      // "" inside quotes is one quote.
      quoted = any = true;
      for (++i; i < setting.size(); ++i) {
        if (setting[i] == '"' && (i + 1 >= setting.size() || setting[i + 1] != '"')) break;
        if (setting[i] == '"') ++i;
        name += setting[i];
      }
    } else if (c == ',') {
      end_name();
    } else if (c != ' ' && c != '\t') {
      name += c;
      any = true;
    }
  }
  end_name();
  return names;
}

}  // namespace store::postgres
