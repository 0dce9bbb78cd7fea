// How the C++ library's containers report misuse, for the program itself.
//
// The library throws its errors through these functions, whose own definitions come in
// one object with every standard exception class and the older string implementation
// they are built on: some forty kilobytes of a program that catches none of them. Only
// running out of memory is a failure this program handles (std::bad_alloc); a size
// beyond what a container can hold is the same failure. The rest can only be a fault of
// the program itself, which then ends at once, as an uncaught exception would.
#include <cstdlib>
#include <new>

// The names are the library's own, reserved for it: these definitions stand in for its.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char* /*what*/) { throw std::bad_alloc(); }
void __throw_logic_error(const char* /*what*/) { std::abort(); }
void __throw_out_of_range_fmt(const char* /*format*/, ...) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }

}  // namespace std
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
