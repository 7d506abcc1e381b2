// A save that stops half-way for the tests: opens FILE, inserts a byte at
// its start (a rewrite through a temporary file), and once the temporary
// file is written prints "ready" and waits for its standard input to end,
// so that the test can kill it before the file is replaced.
#include <cstdio>
#include <iostream>
#include <string>

#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace bl;
  const std::string path = argv[1];
  DocumentRef doc = CreateDocument(OpenFileStorage(path, true));
  EnableEditing(*doc);
  ChangeNotice n;
  const uint8_t one = 1;
  InsertBytes(*doc, 0, &one, 1, n);
  auto runner = [&](const std::function<void()>& step) {
    step();
    if (platform::NameExists(path + ".tmp0")) {
      std::printf("ready\n");
      std::fflush(stdout);
      for (std::string line; std::getline(std::cin, line);) {
      }
    }
  };
  return SaveDocument(*doc, path, SaveMode::kSave, nullptr, runner) ? 0 : 1;
}
