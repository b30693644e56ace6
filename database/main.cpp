/*
 * Hands the command line to the database conversion and exits with its status.
 */
#include "conversion.hpp"
#include "database_layout.hpp"

int main(int argument_count, char* arguments[])
{
    const auto status = run_conversion<database_layout, database_rules>(
        {arguments, static_cast<std::size_t>(argument_count)});
    return static_cast<int>(status);
}
