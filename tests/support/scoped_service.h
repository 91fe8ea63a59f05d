#pragma once
// Installs a platform service (files, shell, single instance) as the one the modules use, for the
// lifetime of this object; the one installed before comes back afterwards.
template <class TService, TService* (*Install)(TService*)>
class TScopedService {
 public:
  explicit TScopedService(TService& service) : previous_(Install(&service)) {}
  ~TScopedService() { Install(previous_); }
  TScopedService(const TScopedService&) = delete;
  TScopedService& operator=(const TScopedService&) = delete;

 private:
  TService* previous_;
};
