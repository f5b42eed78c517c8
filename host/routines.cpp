/*
 * Passes the module's requests to the current store, with the fallback or a zero balance when
 * there is none, and quotes text for SQL.
 */
#include "routines.hpp"

#include "data_module.hpp"
#include "text.hpp"

namespace host {

std::string VARCPTGEN(std::string_view name, std::string_view fallback, std::string_view flag_text,
                      std::string_view concept_code, Flag /*flag*/) {
  Store* s = store();
  return s != nullptr ? s->setting(name, fallback, flag_text, concept_code) : std::string(fallback);
}

double O_SLDMSP(std::string_view capital_code, std::string_view loan, Flag /*flag1*/, Flag /*flag2*/,
                Flag /*flag3*/) {
  Store* s = store();
  return s != nullptr ? s->balance(capital_code, loan) : 0.0;
}

std::string FNSQLFMT(std::string_view value) {
  value = rtrim(value);
  std::string literal;
  literal.reserve(value.size() + 2);
  literal += '\'';
  for (char c : value) {
    // A quote is written twice, so O'Neil becomes 'O''Neil'; an empty or blank value gives ''.
    if (c == '\'') literal += '\'';
    literal += c;
  }
  literal += '\'';
  return literal;
}

}  // namespace host
