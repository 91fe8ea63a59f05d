#pragma once
// Comma-separated values as RFC 4180 writes them: a field holding a comma, a quotation mark, CR or
// LF is put in quotation marks, its quotation marks doubled; every line ends with CR LF. Half of a
// surrogate pair, which UTF-8 cannot hold, is written out by its code ("<U+D800>").
#include <initializer_list>
#include <string>
#include <string_view>

std::string CsvField(std::string_view text);
std::string CsvLine(std::initializer_list<std::string_view> fields);
