// The calling conventions every RXTVX32 function shares: argument copies,
// number and handle conversion, and results written into the interpreter's
// result string.
#pragma once

#define INCL_REXXSAA
#include <rexxsaa.h>

#include <string>
#include <string_view>

#define RXTVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace rxtvx {

// The return code that makes the interpreter raise error 40.
constexpr APIRET kIncorrectCall = 5;

// A copy of argument i (empty when omitted or past argc).
std::string Arg(ULONG argc, PRXSTRING argv, ULONG i);
// Decimal text to a number the way atol reads it: leading blanks and a
// sign allowed, conversion stops at the first non-digit; 0 for no digits.
long ToNumber(std::string_view text);
// A handle argument.
int Handle(ULONG argc, PRXSTRING argv, ULONG i);
// Writes the result text (allocating when it exceeds the supplied buffer);
// returns 0, or kIncorrectCall when no memory could be had.
APIRET SetResult(PRXSTRING result, std::string_view text);

// Runs a function body; out of memory gives "0" and kIncorrectCall.
template <typename Body>
APIRET Guarded(PRXSTRING result, Body body) {
  try {
    return body();
  } catch (...) {
    SetResult(result, "0");
    return kIncorrectCall;
  }
}

}  // namespace rxtvx
