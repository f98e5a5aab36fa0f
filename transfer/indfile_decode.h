// IND$FILE screens: what a 3270 protocol converter shows for one packet of
// a host data set, decoded back into the bytes. A screen carries printable
// characters in four shift states (";" EBCDIC, "=" as sent, "*" and "'"
// the rest) and leaves blanks out by moving the cursor.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The value (0..62) of a packet-number, check or count character; 64 for
// a character outside the alphabet.
int IndAlphabetValue(char c);

// The byte a data character stands for in `shift` (0: no shift yet).
uint8_t IndDecodeChar(char shift, char c);

enum class IndPacket { kData = 1, kEnd = 2, kCommand = 3 };

struct IndDecoded {
  IndPacket kind = IndPacket::kData;
  bool is_data_packet = false;  // an "A" packet with data (not the end)
  int number = 0;  // packet number
  int count = 0;   // the count the packet announces
  std::vector<uint8_t> bytes;
};

// Keeps the shift state, which stays in force from one packet (and one
// transfer) to the next.
class IndScreenDecoder {
 public:
  // Decodes one captured screen (positions 0.. as received since the
  // last cursor-home).
  IndDecoded Decode(std::string_view screen);
  char shift() const { return shift_; }

 private:
  char shift_ = 0;
};
