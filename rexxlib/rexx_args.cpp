#include "rexxlib/rexx_args.h"

#include <cctype>
#include <cstring>

namespace rxtvx {

std::string Arg(ULONG argc, PRXSTRING argv, ULONG i) {
  if (i >= argc || argv[i].strptr == nullptr) return {};
  return std::string(argv[i].strptr, argv[i].strlength);
}

long ToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (value > 100000000000L) break;  // far beyond any handle or count
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

int Handle(ULONG argc, PRXSTRING argv, ULONG i) { return static_cast<int>(ToNumber(Arg(argc, argv, i))); }

APIRET SetResult(PRXSTRING result, std::string_view text) {
  if (text.size() > result->strlength || result->strptr == nullptr) {
    char* buffer = static_cast<char*>(RexxAllocateMemory(text.size() + 1));
    if (buffer == nullptr) return kIncorrectCall;
    result->strptr = buffer;
  }
  if (!text.empty()) std::memcpy(result->strptr, text.data(), text.size());
  result->strlength = text.size();
  return 0;
}

}  // namespace rxtvx
