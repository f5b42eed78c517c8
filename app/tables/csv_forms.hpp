#pragma once
// How a CSV file writes what it holds, where spreadsheets differ from one
// office to the next: the field separator, the decimal mark, the form of a
// date, the character encoding. The defaults are the program's own forms.
#include "tables/date_format.hpp"
#include "tables/text_encoding.hpp"

namespace app {

struct CsvForms {
  char separator = ',';  // what export writes; import finds it in the header line
  bool decimal_comma = false;
  DateFormat dates = DateFormat::iso;
  Encoding encoding = Encoding::utf8;
};

}  // namespace app
