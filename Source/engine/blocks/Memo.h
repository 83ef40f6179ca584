#pragma once

#include <cstring>

// The last result of a pure function of one value: the function runs again only when the
// input's bits change, so the result is the same, bit for bit, as calling it every time.
template <typename In, typename Out>
struct Memo
{
    template <typename Fn>
    Out operator() (In x, Fn&& fn) noexcept
    {
        if (! valid || std::memcmp (&x, &input, sizeof (In)) != 0)
        {
            input = x;
            output = fn (x);
            valid = true;
        }

        return output;
    }

    void invalidate() noexcept { valid = false; }

    In input {};
    Out output {};
    bool valid = false;
};
