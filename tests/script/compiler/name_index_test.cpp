#include "script/compiler/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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
// several growths (each followed by removals of names placed by it), with
// many names of one hash among short plain names: after every step each
// name that is in is found as the entry it was added as, and the next
// names are not found.
TEST(NameIndex, FindsWhatIsInThroughGrowthAndRemovals) {
  std::mt19937 rng(7);
  std::vector<std::string> all;
  for (uint32_t i = 0; i < 1024; ++i) {
    all.push_back(i % 3 == 0 ? std::to_string(i).insert(0, 1, 'v') : CollidingName(i));
  }
  // Names of one hash come in at different times: after a growth the one
  // added last may stand inside the run of its hash.
  std::shuffle(all.begin(), all.end(), rng);
  NameIndex index;
  uint32_t in = 0;       // all[0..in) are in, all[k] as entry k
  uint32_t grown = 0;    // the count at the last growth that was given back
  uint32_t back_to = 0;  // after each growth the names go out down to this count
  for (int step = 0; in < all.size(); ++step) {
    // The index grows when it would fill more than half or three quarters
    // of its slots (at 2^k or 3 * 2^k names).
    const uint32_t before = in - 1;
    if (in > 8 && in > grown &&
        (std::has_single_bit(before) || (before % 3 == 0 && std::has_single_bit(before / 3)))) {
      grown = in;
      back_to = in / 2;
    }
    if (in == back_to) back_to = 0;
    if (back_to > 0 || (in > 0 && rng() % 3 == 0)) {
      index.RemoveLast();
      --in;
    } else {
      bool added = false;
      if (step % 2) {
        EXPECT_EQ(index.Add(all[in], 1000 + in), in);
      } else {
        EXPECT_EQ(index.FindOrAdd(all[in], 1000 + in, &added), in);
        EXPECT_TRUE(added) << all[in];
      }
      ++in;
      EXPECT_EQ(index.FindOrAdd(all[0], 0, &added), 0u);
      EXPECT_FALSE(added);
    }
    ASSERT_EQ(index.size(), in);
    for (uint32_t k = 0; k < in; ++k) {
      const uint32_t entry = index.Find(all[k]);
      ASSERT_EQ(entry, k) << all[k] << " at step " << step;
      ASSERT_EQ(index.value(entry), 1000 + k);
      ASSERT_EQ(index.name(entry), all[k]);
    }
    for (uint32_t k = in; k < std::min<uint32_t>(in + 4, 1024); ++k) {
      ASSERT_EQ(index.Find(all[k]), NameIndex::kAbsent) << all[k] << " at step " << step;
    }
  }
  EXPECT_EQ(index.Find(""), NameIndex::kAbsent);
  index.Add("", 5);
  EXPECT_EQ(index.value(index.Find("")), 5u);
}

}  // namespace
}  // namespace bl::script
