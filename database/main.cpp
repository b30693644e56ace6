#include "conversion.hpp"
#include "database_layout.hpp"

int main(int argument_count, char* arguments[])
{
    const auto status = run_conversion({arguments, static_cast<std::size_t>(argument_count)},
                                       database_layout);
    return static_cast<int>(status);
}
