// Native libraries loaded at run time: script extension libraries, and
// libraries of the system that only some operations need (the crypto
// library of the digests).
#pragma once

#include <string>

namespace bl::platform {

// A loaded library; unloads it when destroyed.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Close(); }
  DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library at path (a path without a folder is taken from the
  // current folder, never from the system's search path).  On failure the
  // result is empty and *error, when given, holds the system's text.
  static DynamicLibrary Open(const std::string& path, std::string* error = nullptr);

  // Loads a library of the system by its file name ("libcrypto.so.3"), found
  // through the system's search path.  It stays mapped until the process
  // ends, so that the functions taken from it outlive this object.  Raises
  // "Cannot load the library \"NAME\": <loader's text>" when it fails.
  static DynamicLibrary OpenSystem(const std::string& name);

  explicit operator bool() const { return handle_ != nullptr; }
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  // The exported function name as a pointer of type Fn (give it the
  // declaration's type: decltype(&name)).  Raises "The library has no
  // function NAME: <loader's text>" when it is missing.
  template <class Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(FunctionAddress(name));
  }
  void Close();

 private:
  void* FunctionAddress(const char* name) const;

  void* handle_ = nullptr;
};

// True while the library at path is loaded in this process (tests use it to
// see that a library was unloaded).
bool IsLibraryLoaded(const std::string& path);
// The same for a library of the system, by its file name.
bool IsSystemLibraryLoaded(const std::string& name);

// The file that stands for a library path: the path as written when that
// file exists, else, for a name ending in ".dll", the same path with ".so" in
// its place when that exists; empty when neither exists.
std::string FindLibraryFile(const std::string& path);

}  // namespace bl::platform
