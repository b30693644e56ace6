/*
 * Measures a name before copying it, since 80 bytes would leave its NUL no room.
 */
#include "file_name.hpp"

#include <algorithm>

bool file_name::assign(std::string_view name)
{
    if (name.size() >= NAME_LIMIT)
        return false;
    std::ranges::copy(name, bytes.begin());
    bytes[name.size()] = '\0';
    length = name.size();
    return true;
}
