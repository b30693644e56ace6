#pragma once

// Runs a layout rule the way the conversion run does: on a line buffer of the
// layout's own size holding one piece and its NUL.

#include "conversion.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct rule_case {
    std::string piece;
    std::string result;
};

inline std::string apply_rule(layout_rule rule, std::size_t line_buffer_size,
                              const std::string& piece)
{
    std::vector<char> line_buffer(line_buffer_size, '#');
    std::copy(piece.begin(), piece.end(), line_buffer.begin());
    line_buffer[piece.size()] = '\0';
    rule(line_buffer);
    const auto end = std::find(line_buffer.begin(), line_buffer.end(), '\0');
    EXPECT_NE(end, line_buffer.end())
        << "result not terminated for " << test_support::escaped(piece);
    return {line_buffer.begin(), end};
}

inline void expect_rule_results(layout_rule rule, std::size_t line_buffer_size,
                                const std::vector<rule_case>& cases)
{
    for (const auto& row : cases) {
        EXPECT_EQ(test_support::escaped(apply_rule(rule, line_buffer_size, row.piece)),
                  test_support::escaped(row.result))
            << "piece " << test_support::escaped(row.piece);
    }
}
