// The global operator new and delete of a test program, replaced so that
// every allocation the program makes goes through allocate(size) (a function
// of the test's own that returns null to fail it). Used once, at namespace
// scope, in the one test file of a program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#define VANTREL_REPLACE_OPERATOR_NEW(allocate)                                           \
  namespace {                                                                            \
  void* AllocateOrThrow(size_t n) {                                                      \
    void* p = allocate(n);                                                               \
    if (p == nullptr) throw std::bad_alloc();                                            \
    return p;                                                                            \
  }                                                                                      \
  }                                                                                      \
  void* operator new(size_t n) { return AllocateOrThrow(n); }                            \
  void* operator new[](size_t n) { return AllocateOrThrow(n); }                          \
  void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n); }   \
  void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n); } \
  void operator delete(void* p) noexcept { std::free(p); }                               \
  void operator delete[](void* p) noexcept { std::free(p); }                             \
  void operator delete(void* p, size_t) noexcept { std::free(p); }                       \
  void operator delete[](void* p, size_t) noexcept { std::free(p); }                     \
  void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }        \
  void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
