#pragma once

#include "conversion.hpp"

// The catalogue index: a fixed first field, the directory after the marker
// and its separator, and six record fields, three of them a single space.
extern const record_layout catalogue_layout;
