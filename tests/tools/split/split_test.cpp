#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/bytestore/edit_test_util.h"
#include "tools/split/split.h"

namespace bl::split {
namespace {

using test::Pattern;
using test::ReadFile;
using test::WriteFile;

class SplitTest : public ::testing::Test {
 protected:
  std::string Source(size_t size, uint32_t seed = 1) {
    data_ = Pattern(size, seed);
    std::string path = folder_.Path("source.bin");
    WriteFile(path, data_);
    return path;
  }
  test::TempFolder folder_;
  std::vector<uint8_t> data_;
};

TEST_F(SplitTest, ChecksInOrder) {
  const std::string source = Source(1025);
  const std::string empty = folder_.Path("empty.bin");
  WriteFile(empty, std::vector<uint8_t>{});
  const std::string dir = folder_.Path("");
  struct Case {
    std::string source, folder, base, size;
    uint32_t unit;
    const char* key;
  };
  const Case cases[] = {
      {source, "", "", "", 0, "msg_Enter_Folder"},
      {source, dir, "", "", 0, "msg_Enter_Basename"},
      {source, dir, "p", "", 0, "msg_Enter_Valid_Filesize"},
      {source, dir, "p", "0", 0, "msg_Enter_Valid_Filesize"},
      {source, dir, "p", "-3", 0, "msg_Enter_Valid_Filesize"},
      {source, dir, "p", "1.5", 1, "msg_Enter_Valid_Filesize"},
      {source, dir, "p", "99999999999999999999", 0, "msg_Enter_Valid_Filesize"},
      {source, dir, "p", "17179869184", 3, "msg_Enter_Valid_Filesize"},  // overflows 64 bits
      {empty, dir, "p", "1", 0, "msg_File_Is_Empty"},
      {source, dir, "p", "1", 0, "msg_Filesize_too_small"},  // 1,025 parts
      {source, dir, "source.bin", "2000", 0, nullptr},       // one part, "source.bin_1"
      {source, dir, "p", "1", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + "|" + c.base + "|" + c.size);
    Check check = CheckSplit(c.source, c.folder, c.base, c.size, c.unit, nullptr);
    EXPECT_STREQ(check.key ? check.key : "", c.key ? c.key : "");
  }
  std::string message;
  EXPECT_FALSE(
      Guard([&] { CheckSplit(folder_.Path("missing"), dir, "p", "1", 0, nullptr); }, &message));
  EXPECT_NE(message.find("missing"), std::string::npos) << message;
}

TEST_F(SplitTest, PartsTileTheSourceWithNumberedNames) {
  struct Case {
    size_t size;
    std::string size_text;
    uint32_t unit;
    std::vector<uint64_t> lengths;
  };
  const Case cases[] = {
      {10000, "3000", 0, {3000, 3000, 3000, 1000}},
      {3 << 20, "1", 2, {1 << 20, 1 << 20, 1 << 20}},
      {2500, "1", 1, {1024, 1024, 452}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string source = Source(c.size, static_cast<uint32_t>(c.size));
    const std::string dir = folder_.Path("parts" + std::to_string(c.size)) + "/";
    ASSERT_TRUE(platform::MakeDirectory(dir));
    SplitPlan plan;
    DocumentRef document;
    ASSERT_TRUE(CheckSplit(source, dir, "base", c.size_text, c.unit, &plan, &document));
    ASSERT_EQ(plan.count, c.lengths.size());
    uint64_t done = 0;
    WriteParts(*document, plan, [&](uint64_t n) {
      EXPECT_GT(n, done);
      done = n;
    });
    EXPECT_EQ(done, c.size);
    std::vector<uint8_t> joined;
    for (uint32_t i = 0; i < plan.count; ++i) {
      EXPECT_EQ(plan.names[i], dir + "base_" + std::to_string(i + 1));  // no second "/"
      auto part = ReadFile(plan.names[i]);
      EXPECT_EQ(part.size(), c.lengths[i]);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, data_);
  }
}

TEST_F(SplitTest, PartNameWidths) {
  EXPECT_EQ(PartName("/d", "b", 3, 9), "/d/b_3");
  EXPECT_EQ(PartName("/d/", "b", 3, 10), "/d/b_03");
  EXPECT_EQ(PartName("/d", "b", 3, 999), "/d/b_003");
  EXPECT_EQ(PartName("/d", "b", 1, 1000), "/d/b_0001");
  EXPECT_EQ(PartName("/d", "b", 1000, 1000), "/d/b_1000");
  const std::string source = Source(1000);
  SplitPlan plan;
  ASSERT_TRUE(CheckSplit(source, folder_.Path(""), "b", "1", 0, &plan));
  EXPECT_EQ(plan.names.front(), folder_.Path("b_0001"));
  EXPECT_EQ(plan.names.back(), folder_.Path("b_1000"));
}

TEST_F(SplitTest, EditedDocumentsSplitWhatTheyShowAndOutputsNeverOverwriteInputs) {
  const std::string source = Source(5000);
  DocumentRef document = test::OpenEditable(source);
  auto* buffer = dynamic_cast<EditBuffer*>(document->edit_layer());
  ChangeNotice notice;
  const uint8_t extra[3] = {1, 2, 3};
  ASSERT_TRUE(buffer->InsertBytes(10, extra, 3, notice));
  SplitPlan plan{5003, 4000, 2, {folder_.Path("e_1"), folder_.Path("e_2")}};
  WriteParts(*document, plan);
  auto expected = data_;
  expected.insert(expected.begin() + 10, extra, extra + 3);
  auto first = ReadFile(plan.names[0]);
  auto second = ReadFile(plan.names[1]);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, expected);

  // A part that would be the source itself.
  const std::string dir = folder_.Path("");
  const std::string self = folder_.Path("x_1");
  WriteFile(self, data_);
  EXPECT_STREQ(CheckSplit(self, dir, "x", "9000", 0, nullptr).key, "msg_Output_Is_Input");
  EXPECT_EQ(ExistingFiles({self, folder_.Path("nothing")}), std::vector<std::string>{self});
}

TEST_F(SplitTest, ConcatenateChecksAndOrder) {
  const std::string a = folder_.Path("a"), b = folder_.Path("b"), out = folder_.Path("out");
  WriteFile(a, Pattern(3000, 1));
  WriteFile(b, Pattern(5 << 20, 2));
  struct Case {
    std::vector<std::string> files;
    std::string output;
    const char* key;
  };
  const Case cases[] = {
      {{}, out, "msg_Add_Input_Files"},   {{a}, "", "msg_Enter_Output_Filename"},
      {{a, ""}, out, "msg_Bad_Filename"}, {{a, b}, a, "msg_Output_Is_Input"},
      {{b, a, b}, out, nullptr},
  };
  for (const Case& c : cases) {
    Check check = CheckConcatenate(c.files, c.output);
    EXPECT_STREQ(check.key ? check.key : "", c.key ? c.key : "") << c.output;
  }
  uint64_t total = 0;
  ASSERT_TRUE(CheckConcatenate({b, a, b}, out, &total));
  EXPECT_EQ(total, 3000u + 2 * (5u << 20));
  Concatenate({b, a, b}, out);
  auto expected = ReadFile(b);
  auto pa = ReadFile(a);
  expected.insert(expected.end(), pa.begin(), pa.end());
  auto pb = ReadFile(b);
  expected.insert(expected.end(), pb.begin(), pb.end());
  EXPECT_EQ(ReadFile(out), expected);
  std::string message;
  EXPECT_FALSE(Guard([&] { CheckConcatenate({a, folder_.Path("gone")}, out); }, &message));
  EXPECT_NE(message.find("gone"), std::string::npos);
}

TEST_F(SplitTest, CancelAndVanishingInputsEndTheJobKeepingWhatWasWritten) {
  const std::string a = folder_.Path("a"), out = folder_.Path("out");
  WriteFile(a, Pattern(3 << 20, 1));
  CancelRequest().Set();
  EXPECT_EQ(test::MessageOf([&] { Concatenate({a}, out); }), "Cancelled by user.");
  CancelRequest().Clear();
  EXPECT_TRUE(platform::PathExists(out));

  // The source shrinks after its plan was made: the job ends with the
  // document's error after the parts it could write.
  const std::string source = Source(10000);
  SplitPlan plan;
  DocumentRef document;
  ASSERT_TRUE(CheckSplit(source, folder_.Path(""), "v", "4000", 0, &plan, &document));
  ASSERT_EQ(truncate(source.c_str(), 5000), 0);
  EXPECT_FALSE(test::MessageOf([&] { WriteParts(*document, plan); }).empty());
  EXPECT_EQ(ReadFile(plan.names[0]).size(), 4000u);
}

}  // namespace
}  // namespace bl::split
