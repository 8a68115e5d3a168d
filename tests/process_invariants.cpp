// Checked after every host test, whatever it ran: the program leaves no handle
// open that it should have closed. It holds the logon background key, and only
// that, to the end of its process.
#include "machine.h"

#include <gtest/gtest.h>

namespace {

class ProcessInvariants : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override
    {
        EXPECT_EQ(StandIn::OpenFileCount(), 0u) << "a file handle was left open";
        EXPECT_LE(StandIn::OpenKeyCount(), 1u) << "a registry key besides the logon background key was left open";
    }
};

const bool Registered = (testing::UnitTest::GetInstance()->listeners().Append(new ProcessInvariants), true);

}  // namespace
