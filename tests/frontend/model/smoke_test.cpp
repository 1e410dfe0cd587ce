/*
 * Expands "1(1)3" with the list expander and expects three entries.
 */
#include <gtest/gtest.h>
#include "model/list_expander.h"
TEST(Smoke, Builds) { kvq::model::CListExpander e; EXPECT_TRUE(e.Expand("1(1)3")); EXPECT_EQ(e.GetCount(), 3); }
