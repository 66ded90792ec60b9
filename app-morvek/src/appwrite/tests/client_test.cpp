#include "appwrite/client.hpp"

#include <gtest/gtest.h>

#include "fake_appwrite.hpp"

namespace app::appwrite {
namespace {

TEST(Queries, Texts) {
  EXPECT_EQ(query_equal("graph_id", "g1"), R"({"attribute":"graph_id","method":"equal","values":["g1"]})");
  EXPECT_EQ(query_limit(100), R"({"method":"limit","values":[100]})");
  EXPECT_EQ(query_offset(0), R"({"method":"offset","values":[0]})");
}

}  // namespace
}  // namespace app::appwrite
