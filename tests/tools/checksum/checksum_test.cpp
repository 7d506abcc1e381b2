#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "platform/dynlib.h"
#include "tests/bytestore/test_files.h"
#include "tools/checksum/algorithms.h"
#include "tools/checksum/checksum_job.h"
#include "tools/checksum/crc.h"
#include "tools/checksum/engine.h"

namespace bl::checksum {
namespace {

const std::string kDigits = "123456789";

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string Compute(const Chosen& chosen, const std::vector<uint8_t>& data) {
  auto engine = CreateEngine(chosen.kind, chosen.crc);
  if (!engine) return "(none)";
  engine->Update(data.data(), data.size());
  engine->Finish();
  return HexDigits(engine->Result());
}

// The CRC model bit by bit, straight from its definition: an independent
// check of the table and folding paths.
uint64_t BitwiseCrc(const CrcParams& p, const std::vector<uint8_t>& data) {
  const uint64_t mask = WidthMask(p.width);
  const uint64_t top = uint64_t{1} << (p.width - 1);
  uint64_t reg = p.init_direct ? p.init : DirectInit(p);
  for (uint8_t byte : data) {
    for (int i = 0; i < 8; ++i) {
      int bit = p.reflect_in ? (byte >> i) & 1 : (byte >> (7 - i)) & 1;
      bool carry = ((reg & top) != 0) != (bit != 0);
      reg = (reg << 1) & mask;
      if (carry) reg ^= p.polynomial;
    }
  }
  if (p.reflect_out) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < p.width; ++i) r |= ((reg >> i) & 1) << (p.width - 1 - i);
    reg = r;
  }
  return (reg ^ p.xor_out) & mask;
}

TEST(ChecksumTable, SixteenRowsInOrderWithTheirCheckValues) {
  const auto custom = CustomCrcSettings::Defaults();
  // Row name and its result over "123456789" (the digests from their standards).
  const std::pair<const char*, const char*> rows[kTableRows] = {
      {"Checksum 64-bit", "00000000000001DD"},
      {"CRC-16 (0x8005)", "BB3D"},
      {"CRC-16 CCITT (0x1021)", "29B1"},
      {"Custom CRC-16 *", "EA82"},
      {"CRC-32 IEEE (0x04C11DB7)", "CBF43926"},
      {"CRC-32 MPEG2 (0x04C11DB7)", "0376E6E7"},
      {"Custom CRC-32 *", "340BC6D9"},
      {"Adler-32", "091E01DE"},
      {"SHA-1", "F7C3BC1D808E04732ADF679965CCC34CA7AE3441"},
      {"SHA-2 224", "9B3E61BF29F17C75572FAE2E86E17809A4513D07C8A18152ACF34521"},
      {"SHA-2 256", "15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225"},
      {"SHA-4 384",
       "EB455D56D2C1A69DE64E832011F3393D45F3FA31D6842F21AF92D2FE469C499DA5E3179847334A18479C8D1DEDE"
       "A1"
       "BE3"},
      {"SHA-4 512",
       "D9E6762DD1C8EAF6D61B3C6192FC408D4D6D5F1176D0C29169BC24E71C3F274AD27FCD5811B313D681F7E55EC02"
       "D7"
       "3D499C95455B6B5BB503ACF574FBA8FFE85"},
      {"MD-2", "12BD4EFDD922B5C8C7B773F26EF4E35F"},
      {"MD-4", "2AE523785D0CAF4D2FB557C12016185C"},
      {"MD-5", "25F9E794323B453885F5181F1B624D0B"},
  };
  ASSERT_EQ(TableAlgorithms().size(), kTableRows);
  for (size_t row = 0; row < kTableRows; ++row) {
    SCOPED_TRACE(rows[row].first);
    Chosen chosen = ChooseRow(row, custom);
    EXPECT_EQ(chosen.name, rows[row].first);
    EXPECT_EQ(Compute(chosen, Bytes(kDigits)), rows[row].second);
  }
}

TEST(ChecksumTable, DigestsOfTheirStandardVectors) {
  const auto custom = CustomCrcSettings::Defaults();
  struct Case {
    const char* algo;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"sum64", "", "0000000000000000"},
      {"sum64", "abc", "0000000000000126"},
      {"adler32", "", "00000001"},
      {"adler32", "Wikipedia", "11E60398"},
      {"md2", "", "8350E5A3E24C153DF2275C9F80692773"},
      {"md2", "message digest", "AB4F496BFB2A530B219FF33031FE06B0"},
      {"md4", "", "31D6CFE0D16AE931B73C59D7E0C089C0"},
      {"md4", "abc", "A448017AAF21D8525FC10AE87AA6729D"},
      {"md4", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "E33B4DDC9C38F2199C3E7B164FCC0536"},
      {"md5", "", "D41D8CD98F00B204E9800998ECF8427E"},
      {"sha3-256", "", "A7FFC6F8BF1ED76651C14756A061D662F580FF4DE43B49FA82D80A4B80F8434A"},
      {"blake2s", "", "69217A3079908094E11121D042354A7C1F55B6482CA1A51E1B250DFD1ED0EEF9"},
      {"xxh64", "", "EF46DB3751D8E999"},
      {"xxh32", "", "02CC5D05"},
      {"xxh3", "", "2D06800538D394C2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.algo) + " of \"" + c.input + "\"");
    auto chosen = FindAlgorithm(c.algo, custom);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(Compute(*chosen, Bytes(c.input)), c.expected);
  }
}

TEST(ChecksumTable, LongInputsAgreeAcrossBlockSplitsAndEngines) {
  // Adler-32 and the sum on inputs long enough for their vector paths and
  // reductions, fed in uneven blocks, against a plain loop.
  std::mt19937 rng(7);
  std::vector<uint8_t> data(300000);
  for (auto& b : data) b = static_cast<uint8_t>(rng() | 0xF0);  // large bytes stress the sums
  uint32_t a = 1, bsum = 0;
  uint64_t sum = 0;
  for (uint8_t v : data) {
    a = (a + v) % 65521;
    bsum = (bsum + a) % 65521;
    sum += v;
  }
  uint32_t adler = 1;
  uint64_t sum64 = 0;
  for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1) {
    size_t n = std::min(step, data.size() - pos);
    adler = Adler32(adler, data.data() + pos, n);
    sum64 = Sum64(sum64, data.data() + pos, n);
  }
  EXPECT_EQ(adler, (bsum << 16) | a);
  EXPECT_EQ(sum64, sum);
}

TEST(Crc, CatalogueCheckValuesHold) {
  const auto catalogue = CrcCatalogue();
  EXPECT_GE(catalogue.size(), 100u);
  for (const CatalogueCrc& entry : catalogue) {
    SCOPED_TRACE(entry.name);
    auto crc = Crc::Create(ParamsOf(entry));
    ASSERT_TRUE(crc);
    crc->Update(reinterpret_cast<const uint8_t*>(kDigits.data()), kDigits.size());
    EXPECT_EQ(crc->Value(), entry.check);
    EXPECT_EQ(BitwiseCrc(ParamsOf(entry), Bytes(kDigits)), entry.check);
  }
}

TEST(Crc, FoldedLongInputsMatchTheBitwiseModel) {
  // Every width and both reflections, on lengths around the folding strides,
  // fed whole and in pieces.
  std::mt19937_64 rng(11);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (const CatalogueCrc& entry : CrcCatalogue()) {
    for (size_t length : {0, 15, 64, 127, 128, 129, 200, 1000}) {
      SCOPED_TRACE(std::string(entry.name) + " length " + std::to_string(length));
      std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(length));
      auto crc = Crc::Create(ParamsOf(entry));
      crc->Update(part.data(), part.size());
      uint64_t whole = crc->Value();
      EXPECT_EQ(whole, BitwiseCrc(ParamsOf(entry), part));
      crc->Reset();
      size_t half = length / 3;
      crc->Update(part.data(), half);
      crc->Update(part.data() + half, length - half);
      EXPECT_EQ(crc->Value(), whole);
    }
  }
}

TEST(Crc, CustomParametersMustFitTheirWidth) {
  struct Case {
    CrcParams params;
    bool valid;
  };
  const Case cases[] = {
      {{16, 0x1FFFF, true, 0, 0, false, false}, false},  // polynomial above FFFF
      {{16, 0x1021, true, 0x10000, 0, false, false}, false},
      {{16, 0x1021, true, 0, 0x10000, false, false}, false},
      {{32, 0x04C11DB7, true, 0xFFFFFFFF, 0xFFFFFFFF, true, true}, true},
      {{12, 0x80F, true, 0, 0, false, false}, false},  // the table takes whole bytes only
      {{40, 0x4820009, true, 0, 0, false, false}, false},
  };
  for (const Case& c : cases) {
    auto engine = CreateEngine(EngineKind::kCrc, c.params);
    bool table_width = c.params.width % 8 == 0 && c.params.width <= 32;
    EXPECT_EQ(engine != nullptr, c.valid && table_width)
        << c.params.width << " " << c.params.polynomial;
  }
}

TEST(Crc, IndirectInitialValueEqualsItsDirectForm) {
  for (bool refl : {false, true}) {
    CrcParams indirect{16, 0x1021, false, 0xFFFF, 0, refl, refl};
    CrcParams direct = indirect;
    direct.init_direct = true;
    direct.init = DirectInit(indirect);
    EXPECT_EQ(Compute({"x", EngineKind::kCrc, indirect}, Bytes(kDigits)),
              Compute({"x", EngineKind::kCrc, direct}, Bytes(kDigits)));
  }
  // The augmented form of CRC-16/XMODEM from FFFF is the published AUG-CCITT start.
  EXPECT_EQ(DirectInit({16, 0x1021, false, 0xFFFF, 0, false, false}), 0x1D0Fu);
}

TEST(ChecksumNames, ShortFormsAndCatalogueNamesAreFound) {
  const auto custom = CustomCrcSettings::Defaults();
  const std::pair<const char*, const char*> cases[] = {
      {"crc32", "CRC-32 IEEE (0x04C11DB7)"},
      {"SHA256", "SHA-2 256"},
      {"md5", "MD-5"},
      {"MD-5", "MD-5"},
      {"crc-32c", "CRC-32/ISCSI"},
      {"crc64/xz", "CRC-64/XZ"},
      {"CRC-16/MODBUS", "CRC-16/MODBUS"},
      {"ccitt-false", ""},
      {"sha3_512", "SHA3-512"},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) {
    auto chosen = FindAlgorithm(name, custom);
    EXPECT_EQ(chosen ? chosen->name : std::string(), expected) << name;
  }
}

TEST(ChecksumNames, CompareValuesAndTheCustomRecord) {
  EXPECT_EQ(ParseHexValue("cbF439"), (std::vector<uint8_t>{0xCB, 0xF4, 0x39}));
  EXPECT_EQ(ParseHexValue(""), std::vector<uint8_t>{});
  EXPECT_FALSE(ParseHexValue("ABC"));
  EXPECT_FALSE(ParseHexValue("CB F4"));
  EXPECT_FALSE(ParseHexValue("0x12"));

  CustomCrcSettings settings = CustomCrcSettings::Defaults();
  settings.crc16.polynomial = 0x8005;
  settings.crc32.reflect_out = 0;
  uint8_t record[CustomCrcSettings::kRecordSize];
  settings.ToRecord(record);
  EXPECT_EQ(record[0], 0x05);
  EXPECT_EQ(record[16 + 14], 0);
  CustomCrcSettings back = CustomCrcSettings::FromRecord(record);
  EXPECT_EQ(back.crc16.polynomial, 0x8005u);
  EXPECT_EQ(back.crc32.init, 0xFFFFFFFFu);
  EXPECT_EQ(CustomCrcSettings::FromRecord(std::span<const uint8_t>(record, 31)).crc16.polynomial,
            0x3D65u);
}

struct Lines : OutputSink {
  void AppendLine(std::string_view text, Emphasis emphasis) override {
    lines.emplace_back(text, emphasis);
  }
  std::vector<std::pair<std::string, Emphasis>> lines;
};

class ChecksumJob : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test::Pattern((1 << 20) + 12345, 3);  // several blocks and a part
    path_ = folder_.Path("input.bin");
    test::WriteFile(path_, data_);
    document_ = CreateDocument(OpenFileStorage(path_, false));
  }
  test::TempFolder folder_;
  std::vector<uint8_t> data_;
  std::string path_;
  DocumentRef document_;
};

TEST_F(ChecksumJob, AllRowsInParallelEqualEachAloneAndLinesFollowTableOrder) {
  auto custom = CustomCrcSettings::Defaults();
  custom.crc16.polynomial = 0x12345;  // does not fit: the row yields nothing
  std::vector<Chosen> all;
  for (size_t row = 0; row < kTableRows; ++row) all.push_back(ChooseRow(row, custom));
  const uint64_t start = 1000, length = data_.size() - 5000;
  auto together = ComputeChecksums(*document_, start, length, all);
  std::vector<uint8_t> slice(data_.begin() + start,
                             data_.begin() + static_cast<long>(start + length));
  for (size_t row = 0; row < kTableRows; ++row) {
    SCOPED_TRACE(all[row].name);
    auto alone = ComputeChecksums(*document_, start, length, std::span(&all[row], 1));
    EXPECT_EQ(together[row].value, alone[0].value);
    EXPECT_EQ(together[row].created, row != kCustomCrc16Row);
    if (together[row].created) {
      EXPECT_EQ(HexDigits(together[row].value), Compute(all[row], slice));
    }
  }

  Lines out;
  ChecksumTexts texts{"File name:", "The checksum %s matches.", "The checksum %s does not match."};
  auto crc32 = together[4].value;
  EXPECT_TRUE(WriteChecksumLines(out, texts, "a.bin", together, crc32, "typed"));
  ASSERT_EQ(out.lines.size(), 1 + 15 + 1);
  EXPECT_EQ(out.lines[0].first, "File name: a.bin");
  EXPECT_EQ(out.lines[1].first.rfind("Checksum 64-bit: ", 0), 0u);
  EXPECT_EQ(out.lines[3].first.rfind("CRC-16 CCITT (0x1021): ", 0), 0u);
  EXPECT_EQ(out.lines[4].first, "CRC-32 IEEE (0x04C11DB7): " + HexDigits(crc32));
  EXPECT_EQ(out.lines[4].second, Emphasis::kStrong);
  EXPECT_EQ(out.lines[5].second, Emphasis::kNormal);
  EXPECT_EQ(out.lines.back(),
            std::make_pair(std::string("The checksum typed matches."), Emphasis::kMatch));

  Lines miss;
  EXPECT_FALSE(
      WriteChecksumLines(miss, texts, "a.bin", together, std::vector<uint8_t>{1, 2}, "0102"));
  EXPECT_EQ(miss.lines.back().first, "The checksum 0102 does not match.");
  EXPECT_EQ(miss.lines.back().second, Emphasis::kMismatch);
}

TEST_F(ChecksumJob, CancelAndReadErrorsEndTheJobWithTheirMessage) {
  std::vector<Chosen> two = {ChooseRow(4, {}), ChooseRow(10, {})};
  CancelRequest().Set();
  std::string message;
  EXPECT_FALSE(Guard([&] { ComputeChecksums(*document_, 0, data_.size(), two); }, &message));
  CancelRequest().Clear();
  EXPECT_EQ(message, "Cancelled by user.");
  // A file that shrank under the document: the read past its end fails.
  ASSERT_EQ(truncate(path_.c_str(), 1000), 0);
  EXPECT_FALSE(Guard([&] { ComputeChecksums(*document_, 0, data_.size(), two); }, &message));
  EXPECT_FALSE(message.empty());
}

// The crypto library is loaded once per process, on the first digest: these
// run check in a fresh process of this program (gtest's re-executing death
// test), which prints what went wrong and fails when check answers anything.
void InFreshProcess(const std::function<std::string()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string problems = check();
        std::fputs(problems.c_str(), stderr);
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string Expect(bool ok, const std::string& what) {
  return ok ? std::string() : what + "\n";
}

TEST_F(ChecksumJob, WithoutTheCryptoLibraryOnlyItsDigestsFailAndSayWhy) {
  InFreshProcess([&] {
    SetCryptoLibraryFile("libbyteloom-absent.so.9");
    const std::vector<Chosen> rows = {ChooseRow(4, {}), ChooseRow(7, {}), ChooseRow(10, {}),
                                      *FindAlgorithm("xxh64", {})};
    const auto results = ComputeChecksums(*document_, 0, data_.size(), rows);
    const std::string reason = "Cannot load the library \"libbyteloom-absent.so.9\": ";
    std::string problems;
    for (size_t i : {0, 1, 3}) {
      problems += Expect(results[i].created && results[i].error.empty() &&
                             HexDigits(results[i].value) == Compute(rows[i], data_),
                         rows[i].name + " is not computed");
    }
    problems += Expect(!results[2].created && results[2].error.rfind(reason, 0) == 0,
                       "SHA-2 256 says: " + results[2].error);
    std::string again;
    problems += Expect(!CreateEngine(EngineKind::kMd5, {}, &again) && again == results[2].error,
                       "a second digest says: " + again);

    Lines out;
    ChecksumTexts texts{"File name:", "%s matches.", "%s does not match."};
    WriteChecksumLines(out, texts, "a.bin", results, std::nullopt, "");
    problems += Expect(
        out.lines.size() == 5 &&
            out.lines[3] == std::make_pair("SHA-2 256: " + results[2].error, Emphasis::kMismatch),
        "the lines do not give the reason in place");
    return problems;
  });
}

TEST(CryptoDigests, TwoThreadsMakeTheFirstDigestAtOnce) {
  InFreshProcess([] {
    std::string problems =
        Expect(!platform::IsSystemLibraryLoaded(CryptoLibraryFile()), "loaded before use");
    std::latch start(2);
    std::string results[2];
    auto digest = [&](std::string& result) {
      start.arrive_and_wait();
      result = Compute(ChooseRow(10, {}), Bytes("abc"));
    };
    {
      std::jthread a(digest, std::ref(results[0]));
      std::jthread b(digest, std::ref(results[1]));
    }
    for (const std::string& result : results) {
      problems +=
          Expect(result == "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
                 "SHA-2 256 of abc: " + result);
    }
    return problems;
  });
}

}  // namespace
}  // namespace bl::checksum
