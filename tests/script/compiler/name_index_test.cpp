#include "script/compiler/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bl::script {
namespace {

// Names made of the same prefix and four blocks of "Aa" or "BB" share their
// text hash, so the searches of these 16 names run through each other.
std::string CollidingName(uint32_t i) {
  std::string n = std::to_string(i / 16).insert(0, 1, 'c');
  for (int block = 0; block < 4; ++block) n.append((i >> block) & 1 ? "BB" : "Aa", 2);
  return n;
}

// Adds (plain and with FindOrAdd) and removals in stack order, through
// several growths, with many names of one hash and short plain names: every
// look-up agrees with a plain map of the names that are in.
TEST(NameIndex, AgreesWithAMapThroughGrowthAndRemovals) {
  std::mt19937 rng(7);
  NameIndex index;
  std::vector<std::string> stack;
  std::map<std::string, uint32_t> in;
  std::vector<std::string> all;
  for (uint32_t i = 0; i < 4096; ++i) {
    all.push_back(i % 3 == 0 ? std::to_string(i).insert(0, 1, 'v') : CollidingName(i));
  }
  size_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    if (!stack.empty() && rng() % 3 == 0) {
      in.erase(stack.back());
      stack.pop_back();
      index.RemoveLast();
      --next;
    } else if (next < all.size()) {
      const std::string& n = all[next++];
      const uint32_t value = 1000 + static_cast<uint32_t>(stack.size());
      bool added = false;
      if (step % 2) {
        ASSERT_EQ(index.Find(n), NameIndex::kAbsent) << n;
        EXPECT_EQ(index.Add(n, value), stack.size());
      } else {
        EXPECT_EQ(index.FindOrAdd(n, value, &added), stack.size());
        EXPECT_TRUE(added) << n;
      }
      if (!stack.empty()) {
        EXPECT_EQ(index.FindOrAdd(stack[0], 0, &added), 0u);
        EXPECT_FALSE(added);
      }
      in[n] = static_cast<uint32_t>(stack.size());
      stack.push_back(n);
    }
    ASSERT_EQ(index.size(), stack.size());
    for (int probe = 0; probe < 8; ++probe) {
      const std::string& n = all[rng() % std::min(all.size(), next + 16)];
      auto it = in.find(n);
      const uint32_t entry = index.Find(n);
      if (it == in.end()) {
        ASSERT_EQ(entry, NameIndex::kAbsent) << n;
      } else {
        ASSERT_EQ(entry, it->second) << n;
        EXPECT_EQ(index.value(entry), 1000 + it->second);
        EXPECT_EQ(index.name(entry), n);
      }
    }
    if (next == all.size()) break;
  }
  EXPECT_EQ(index.Find(""), NameIndex::kAbsent);
  index.Add("", 5);
  EXPECT_EQ(index.value(index.Find("")), 5u);
}

}  // namespace
}  // namespace bl::script
