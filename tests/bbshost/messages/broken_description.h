// broken_description.h - a table of broken module description files, each
// with what its error must say; module_description_test.cpp runs every
// table instantiated for BrokenDescriptionTest.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

namespace bbshost {

struct BrokenCase {
    const char *name;
    const char *text;      // the whole description file, read as "X.MDF"
    const char *expected;  // the error must hold this
};
inline void PrintTo(const BrokenCase &c, std::ostream *out) { *out << c.name; }

class BrokenDescriptionTest : public testing::TestWithParam<BrokenCase> {};

}  // namespace bbshost
