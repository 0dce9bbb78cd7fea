// The stack protector's guard and its failure handlers, for the program itself.
//
// The runtime's own set-up of the guard asks the cryptographic service providers for
// random bytes, which loads them into every run, even one that does nothing. Here the
// guard comes from RtlGenRandom, which needs no provider, before any constructor or
// protected function runs; the runtime's library is then not linked at all.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

// The names are the compiler's and the runtime's own: these definitions stand in for the
// runtime's.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

std::uintptr_t __stack_chk_guard = 0x2B992DDFA232u;  // replaced before any protected function returns

// A smashed stack or an overflowing checked copy ends the process at once, as Windows
// ends a program whose stack cookie was overwritten: nothing of it may run on.
void __stack_chk_fail() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_trap();  // never reached: the process is gone
}

void __chk_fail() {
  __stack_chk_fail();
  __builtin_trap();
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// Runs first among the constructors; unprotected itself, since it changes the guard
// that a protected frame of its own would check.
__attribute__((constructor(101), no_stack_protector)) void SetUpStackGuard() {
  std::uintptr_t guard = 0;
  if (RtlGenRandom(&guard, sizeof(guard)) && guard != 0) __stack_chk_guard = guard;
}

}  // namespace
