// The memo promises the function's own result, bit for bit: it must see inputs that compare
// equal but differ in their bits (0 and -0) as different.
#include <gtest/gtest.h>
#include "engine/blocks/Memo.h"

#include <cmath>
#include <limits>

TEST (Memo, RunsAgainWhenTheInputsBitsChange)
{
    int calls = 0;
    auto inverse = [&calls] (float x) { ++calls; return 1.0f / x; };
    Memo<float, float> memo;

    EXPECT_EQ (memo (0.0f, inverse), std::numeric_limits<float>::infinity());
    EXPECT_EQ (memo (-0.0f, inverse), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (memo (-0.0f, inverse), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (calls, 2);

    // The same bits, even of a value that equals nothing, need no second call.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (memo (nan, inverse)));
    EXPECT_TRUE (std::isnan (memo (nan, inverse)));
    EXPECT_EQ (calls, 3);

    memo.invalidate();
    memo (nan, inverse);
    EXPECT_EQ (calls, 4);
}
