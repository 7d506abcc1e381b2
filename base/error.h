// The error mechanism.  Raising formats a message of at most 512 characters
// into the thread's error context and throws bl::Error; a guard is a catch at
// the operation that the user or a script started.  Handlers that only free
// resources let the exception pass (RAII) or catch and rethrow.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace bl {

inline constexpr size_t kMaxMessage = 512;  // including the terminating zero

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The per-thread error context: the last raised message and the quiet flag.
struct ErrorContext {
  char message[kMaxMessage] = {};
  bool quiet = false;
};
ErrorContext& ThreadErrors();

// Formats (see base/format.h, "%I64d" included), cuts to 511 characters,
// records the message in the thread's context and throws bl::Error.
[[noreturn]] void Raise(const char* fmt, ...);
// Raises a message that is already formatted (cut the same way).
[[noreturn]] void RaiseText(std::string_view message);

// The system-error form "%s \"%s\".\n%s": operation text, object name and
// the system's text.  While the thread's quiet flag is set it records the
// message and returns instead, so that the caller answers a plain failure.
void RaiseSystemError(const char* operation, std::string_view object, std::string_view system_text);

// Sets the thread's quiet flag for its lifetime (probing callers).
class QuietErrors {
 public:
  QuietErrors() : saved_(ThreadErrors().quiet) { ThreadErrors().quiet = true; }
  ~QuietErrors() { ThreadErrors().quiet = saved_; }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  bool saved_;
};
inline bool IsQuiet() {
  return ThreadErrors().quiet;
}

// A guard: runs fn, answers true when it returned normally; on a raised error
// (or an allocation failure, reported as "Out of memory.") answers false and
// stores the message.
template <class Fn>
bool Guard(Fn&& fn, std::string* message = nullptr) {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (const Error& e) {
    if (message) *message = e.message();
  } catch (const std::bad_alloc&) {
    if (message) *message = "Out of memory.";
  }
  return false;
}

}  // namespace bl
