#include "platform/dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "base/error.h"

namespace bl::platform {
namespace {

std::string LoadablePath(const std::string& path) {
  // dlopen looks a bare name up in the system's search path; a script's
  // library is always a file.
  if (path.find('/') == std::string::npos) return "./" + path;
  return path;
}

bool IsFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

DynamicLibrary DynamicLibrary::Open(const std::string& path, std::string* error) {
  DynamicLibrary library;
  library.handle_ = ::dlopen(LoadablePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle_ && error) {
    const char* text = ::dlerror();
    *error = text ? text : "";
  }
  return library;
}

DynamicLibrary DynamicLibrary::OpenSystem(const std::string& name) {
  DynamicLibrary library;
  library.handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library.handle_) {
    const char* text = ::dlerror();
    Raise("Cannot load the library \"%s\": %s", name.c_str(), text ? text : "");
  }
  return library;
}

void* DynamicLibrary::FunctionAddress(const char* name) const {
  if (!handle_) Raise("The library has no function %s: it is not loaded", name);
  ::dlerror();  // clears an older text, so that the one below is this lookup's
  void* address = ::dlsym(handle_, name);
  if (!address) {
    const char* text = ::dlerror();
    Raise("The library has no function %s: %s", name, text ? text : "");
  }
  return address;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::Close() {
  if (handle_) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

bool IsLibraryLoaded(const std::string& path) {
  void* handle = ::dlopen(LoadablePath(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

bool IsSystemLibraryLoaded(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

std::string FindLibraryFile(const std::string& path) {
  if (IsFile(path)) return path;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dll") == 0) {
    std::string so = path.substr(0, path.size() - 4) + ".so";
    if (IsFile(so)) return so;
  }
  return {};
}

}  // namespace bl::platform
