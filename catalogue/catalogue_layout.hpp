#pragma once

#include "conversion.hpp"

// The catalogue index: a fixed first field, the directory after the marker
// and its separator, and six record fields, three of them a single space.
extern const record_layout catalogue_layout;
// The same two rules in the form that also returns the size of the result.
extern const sized_rules catalogue_rules;
