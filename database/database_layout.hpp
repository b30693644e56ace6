#pragma once

#include "conversion.hpp"

// The database import file: four quoted fields, the directory from the
// marker on, then the two words and the remaining text of the entry.
extern const record_layout database_layout;
// The same two rules in the form that also returns the size of the result.
extern const sized_rules database_rules;
