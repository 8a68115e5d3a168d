// Parameterised tests whose cases carry their own names, so that a failure names
// its case.
#pragma once
#include <gtest/gtest.h>
#include <string>

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// How each case prints in a failure message: by its name.
#define PRINTS_AS_ITS_NAME(Case) \
    inline void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }
