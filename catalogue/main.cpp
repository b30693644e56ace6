#include "catalogue_layout.hpp"
#include "conversion.hpp"

int main(int argument_count, char* arguments[])
{
    const auto status = run_conversion({arguments, static_cast<std::size_t>(argument_count)},
                                       catalogue_layout);
    return static_cast<int>(status);
}
