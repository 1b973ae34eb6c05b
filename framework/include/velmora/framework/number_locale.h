#pragma once
// The locales numbers are written in, by name: what a session file states as its
// number format and the web workspace records as its user's (numbers.h does the
// parsing and formatting with the separator they give).

#include <optional>
#include <string>

namespace velmora {

// The name of the LC_NUMERIC locale as the environment gives it (LC_ALL, LC_NUMERIC,
// LANG, the first one set: "de_DE.UTF-8"); "C" when none is.
std::string EnvironmentNumericLocale();

// The decimal point of the installed locale `name` ("de_DE.UTF-8" gives ","), read
// without touching the process's global locale; nothing when this machine does not
// have the locale. An empty name is the environment's locale.
std::optional<std::string> LocaleDecimalPoint(const std::string& name);

}  // namespace velmora
