// Character sets of the line: PC-8 (code page 437, the bulletin-board
// convention), UTF-8 and Latin-1 (ISO 8859-1). The names scripts and the
// command line use, the program's choice, the UTF-8 decoder the
// interpreters run received bytes through, the display width of a
// character, the code page 437 table and the encoding of typed and pasted
// text. Pure code, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Charset : uint8_t { kPc8, kUtf8, kLatin1 };

// "PC8", "UTF8", "LATIN1" (also "PC-8", "CP437", "UTF-8", "LATIN-1",
// "ISO-8859-1", "ISO8859-1"), in any case.
std::optional<Charset> CharsetFromName(std::string_view name);
// The name as written to the profile and accepted back: "PC8", "UTF8", "LATIN1".
const char* CharsetName(Charset charset);
// The default when none was chosen: UTF-8 for the VT emulations (a Linux
// host), PC-8 for TTY and ANSI (bulletin boards).
Charset DefaultCharset(uint16_t terminal);

// The profile key (in the program's section) that keeps the choice.
constexpr const char* kCharsetProfileKey = "CHARSET";

// The program's character set. Setting it (any thread) raises the
// generation; the terminal view applies a new generation to its grid.
// Generation 0: never set (tests, tools): the grid keeps its own.
void SetProgramCharset(Charset charset);
Charset ProgramCharset();
unsigned ProgramCharsetGeneration();

// ---- UTF-8 ----

constexpr char32_t kReplacementChar = 0xFFFD;

// An incremental UTF-8 decoder: a sequence may be split across chunks.
// Every ill-formed subsequence (a stray continuation byte, a byte that
// cannot continue the sequence, an overlong form, a surrogate, a value
// above U+10FFFF) becomes one U+FFFD; a byte that ends a sequence early is
// decoded again on its own.
class Utf8Decoder {
 public:
  // Feeds one byte; calls emit(char32_t) for each character completed.
  template <class Emit>
  void Feed(uint8_t b, Emit&& emit) {
    if (need_ != 0) {
      if (b >= lo_ && b <= hi_) {
        code_ = (code_ << 6) | (b & 0x3F);
        lo_ = 0x80;
        hi_ = 0xBF;
        if (--need_ == 0) emit(code_);
        return;
      }
      need_ = 0;
      emit(kReplacementChar);
    }
    if (b < 0x80) {
      emit(static_cast<char32_t>(b));
    } else if (b >= 0xC2 && b <= 0xDF) {
      Start(b & 0x1F, 1, 0x80, 0xBF);
    } else if (b >= 0xE0 && b <= 0xEF) {
      Start(b & 0x0F, 2, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
    } else if (b >= 0xF0 && b <= 0xF4) {
      Start(b & 0x07, 3, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
    } else {
      emit(kReplacementChar);
    }
  }
  // A sequence is begun and not finished.
  bool pending() const { return need_ != 0; }
  // Ends a begun sequence as ill-formed: emits U+FFFD for it.
  template <class Emit>
  void Flush(Emit&& emit) {
    if (need_ == 0) return;
    need_ = 0;
    emit(kReplacementChar);
  }
  void Reset() { need_ = 0; }

 private:
  void Start(uint32_t bits, uint8_t need, uint8_t lo, uint8_t hi) {
    code_ = bits;
    need_ = need;
    lo_ = lo;
    hi_ = hi;
  }
  char32_t code_ = 0;
  uint8_t need_ = 0;
  uint8_t lo_ = 0x80;
  uint8_t hi_ = 0xBF;
};

// Appends the UTF-8 form of `ch` (U+FFFD for a surrogate or a value above
// U+10FFFF).
void AppendUtf8(std::string& out, char32_t ch);

// Columns a character takes on the screen: 2 for East Asian wide and full-
// width characters (CJK, Hangul, full-width forms, most emoji), 0 for
// combining marks and other zero-width characters, 1 otherwise.
int CharWidth(char32_t ch);

// ---- Code page 437 ----

// The character a code page 437 byte shows (0 as a blank, the IBM PC
// symbols for 0x01-0x1F and 0x7F).
char32_t Cp437ToUnicode(uint8_t byte);
// The code page 437 byte for a character, or -1. ASCII (0x00-0x7F) maps to
// itself; with `pictures` the symbols of 0x01-0x1F and 0x7F map back to
// their bytes too (a screen's cells), without them they do not (text
// typed or pasted, whose controls stay controls).
int Cp437FromUnicode(char32_t ch, bool pictures);

// ---- Text to the line ----

// A typed or pasted character in `charset`: UTF-8 encoded, or its PC-8 or
// Latin-1 byte ('?' when the set has none).
void AppendEncoded(std::string& out, Charset charset, char32_t ch);
// UTF-16 text (surrogate pairs joined) encoded as AppendEncoded does.
std::string EncodeText(Charset charset, std::u16string_view text);
