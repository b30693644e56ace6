/*
 * Checks that a name of 79 bytes is stored whole, that 80 bytes are refused with the stored name
 * left unchanged, and that an empty name is accepted.
 */
#include "file_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(file_name, holds_at_most_79_bytes)
{
    file_name name;
    EXPECT_TRUE(name.assign(std::string(79, 'x')));
    EXPECT_EQ(name.view(), std::string(79, 'x'));
    EXPECT_EQ(std::string(name.c_str()), std::string(79, 'x'));
    EXPECT_FALSE(name.assign(std::string(80, 'y')));
    EXPECT_EQ(name.view(), std::string(79, 'x'));
    EXPECT_TRUE(name.assign(""));
    EXPECT_EQ(std::string(name.c_str()), "");
}

}  // namespace
