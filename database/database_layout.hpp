#pragma once

#include "conversion.hpp"

// The database import file: four quoted fields, the directory from the
// marker on, then the two words and the remaining text of the entry.
extern const record_layout database_layout;
