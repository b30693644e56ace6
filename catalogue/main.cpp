/*
 * Hands the process's arguments to the catalogue's conversion and exits with its status number.
 */
#include "catalogue_layout.hpp"
#include "conversion.hpp"

int main(int argument_count, char* arguments[])
{
    const auto status = run_conversion<catalogue_layout, catalogue_rules>(
        {arguments, static_cast<std::size_t>(argument_count)});
    return static_cast<int>(status);
}
