#pragma once
// The one implementation of a service the modules use: the program installs the Win32 ones at
// start, tests install in-memory ones for their lifetime. Using a service before anything was
// installed is a programming error, and says so.
#include <cstdio>
#include <cstdlib>

template <class TService>
class TInstalledService {
 public:
  static TService& Get(const char* service_name) {
    if (current_ == nullptr) {
      std::fprintf(stderr, "Orvella Setup: no %s installed\n", service_name);
      std::abort();
    }
    return *current_;
  }

  // Returns the service that was installed before.
  static TService* Install(TService* service) {
    TService* previous = current_;
    current_ = service;
    return previous;
  }

 private:
  static inline TService* current_ = nullptr;
};
