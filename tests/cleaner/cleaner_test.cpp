/*
 * Checks only that the test program builds and runs.
 */
#include <gtest/gtest.h>
TEST(Cleaner, Builds) {}
