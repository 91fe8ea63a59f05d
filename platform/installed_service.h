#pragma once
// The one implementation of a service the modules use: the program installs the Win32 ones at
// start, tests install in-memory ones for their lifetime. Using a service before anything was
// installed is a programming error, and says so.
//
// The form's start-up readers use the services on threads of their own. The pointer is atomic so
// that an install is never a data race; what keeps a reader from meeting a service that is going
// is its owner: every thread that uses a service is joined before that service is uninstalled.
#include <atomic>
#include <cstdio>
#include <cstdlib>

template <class TService>
class TInstalledService {
 public:
  static TService& Get(const char* service_name) {
    TService* service = current_.load(std::memory_order_acquire);
    if (service == nullptr) {
      std::fprintf(stderr, "Orvella Setup: no %s installed\n", service_name);
      std::abort();
    }
    return *service;
  }

  // Returns the service that was installed before.
  static TService* Install(TService* service) { return current_.exchange(service, std::memory_order_acq_rel); }

 private:
  static inline std::atomic<TService*> current_{nullptr};
};
