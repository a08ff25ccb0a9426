#pragma once

// The comparison operators of the two string classes against one order: a
// pair of texts and where the first stands against the second.

#include <gtest/gtest.h>

#include <compare>
#include <ostream>

namespace strordertest {

template <class Char>
struct OrderCase {
    const char* name;
    const Char* left;
    const Char* right;
    int order;  // -1: left first, 0: equal, 1: right first
};

template <class Char>
void PrintTo(const OrderCase<Char>& c, std::ostream* out)
{
    *out << c.name;
}

// Every operator agrees with the case's order, between two strings and
// between a string and a text, the text on either side.
template <class String, class Char>
void expectEveryOperatorAgrees(const OrderCase<Char>& c)
{
    const String a(c.left);
    const String b(c.right);
    const auto sign = [](std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); };
    EXPECT_EQ(sign(a <=> b), c.order);
    EXPECT_EQ(sign(a <=> c.right), c.order);
    EXPECT_EQ(sign(c.left <=> b), c.order);
    EXPECT_EQ(a == b, c.order == 0);
    EXPECT_EQ(a == c.right, c.order == 0);
    EXPECT_EQ(c.left == b, c.order == 0);
    EXPECT_EQ(a != b, c.order != 0);
    EXPECT_EQ(a != c.right, c.order != 0);
    EXPECT_EQ(c.left != b, c.order != 0);
    EXPECT_EQ(a < b, c.order < 0);
    EXPECT_EQ(a < c.right, c.order < 0);
    EXPECT_EQ(c.left < b, c.order < 0);
    EXPECT_EQ(a > b, c.order > 0);
    EXPECT_EQ(a > c.right, c.order > 0);
    EXPECT_EQ(c.left > b, c.order > 0);
    // Both ways round: two equal texts at two places are each <= and >= the
    // other, which an order of their addresses never gives.
    EXPECT_EQ(a <= b, c.order <= 0);
    EXPECT_EQ(b <= a, c.order >= 0);
    EXPECT_EQ(a >= b, c.order >= 0);
    EXPECT_EQ(b >= a, c.order <= 0);
    EXPECT_EQ(a <= c.right, c.order <= 0);
    EXPECT_EQ(a >= c.right, c.order >= 0);
    EXPECT_EQ(c.left <= b, c.order <= 0);
    EXPECT_EQ(c.left >= b, c.order >= 0);
}

}  // namespace strordertest
