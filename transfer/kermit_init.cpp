/*
 * Encodes and parses the parameter field of the Send-Init exchange and derives one Agreement from
 * both sides' fields. AnswerCheck and AnswerRepeat choose what a receiver puts in its own answer;
 * Negotiate then combines the two announcements. Nothing is stored here, so Negotiate must be
 * given the values really announced, or the two ends will disagree.
 */
#include "transfer/kermit_init.h"

#include <algorithm>

#include "transfer/kermit_packet.h"
#include "transfer/kermit_quoting.h"

namespace kermit {

std::vector<uint8_t> BuildInit(const InitFields& f, bool classic) {
  std::vector<uint8_t> d = {ToChar(f.maxl), ToChar(f.time), ToChar(f.npad), Ctl(f.padc),
                            ToChar(f.eol),  f.qctl,        f.qbin,         f.chkt};
  if (classic) return d;
  d.push_back(f.rept);
  d.push_back(ToChar(f.capas));
  d.push_back(ToChar(f.window));
  // Split in base 95 so that both digits stay printable: 9024 goes as 94 and 94.
  d.push_back(ToChar(f.maxlx / 95));
  d.push_back(ToChar(f.maxlx % 95));
  return d;
}

InitFields ParseInit(const uint8_t* d, size_t n) {
  InitFields f;
  // A missing position gives -1 and a blank gives 0, so the "> 0" tests keep the default for both,
  // while ">= 0" accepts a blank as zero.
  auto num = [&](size_t i) { return i < n ? UnChar(d[i]) : -1; };
  if (num(0) > 0) f.maxl = std::min(num(0), kClassicMaxLen);
  if (num(1) > 0) f.time = num(1);
  if (num(2) >= 0) f.npad = std::min(num(2), 94);
  if (n > 3) f.padc = Ctl(d[3]);
  if (num(4) >= 0) f.eol = static_cast<uint8_t>(num(4));
  if (n > 5 && d[5] > ' ' && d[5] < 127) f.qctl = d[5];
  if (n > 6) f.qbin = d[6];
  if (n > 7 && d[7] >= '1' && d[7] <= '3') f.chkt = d[7];
  if (n > 8) f.rept = d[8];
  size_t i = 9;
  if (n > i) {
    f.capas = static_cast<uint8_t>(std::max(num(i), 0));
    // Further CAPAS bytes (each flagged by the one before) are skipped.
    while (i < n && (UnChar(d[i]) & kCapaMore)) ++i;
    // Steps off the last CAPAS byte; with a single one at 9, the window is at 10 and the long
    // length at 11 and 12.
    ++i;
    if (num(i) > 0) f.window = std::min(num(i), kMaxWindow);
    if (num(i + 1) >= 0 && num(i + 2) >= 0) f.maxlx = num(i + 1) * 95 + num(i + 2);
  }
  return f;
}

namespace {
// A prefix needs one side to name a character and the other to name the same one or "Y". Two "Y"s,
// or two different characters, give 0.
uint8_t AgreedQbin(uint8_t ours, uint8_t theirs) {
  if (ValidPrefix(ours) && (theirs == 'Y' || theirs == ours)) return ours;
  if (ours == 'Y' && ValidPrefix(theirs)) return theirs;
  return 0;
}
}  // namespace

uint8_t AnswerCheck(uint8_t requested, bool classic) {
  return !classic && requested >= '1' && requested <= '3' ? requested : '1';
}

uint8_t AnswerRepeat(uint8_t requested, uint8_t our_qctl, uint8_t their_qctl, bool classic) {
  // "&" is turned down because Negotiate may take it as the 8th-bit prefix on a 7-bit line.
  if (classic || !ValidPrefix(requested) || requested == our_qctl || requested == their_qctl || requested == '&')
    return ' ';
  return requested;
}

Agreement Negotiate(const InitFields& ours, const InitFields& theirs, bool we_send, bool seven_bit) {
  Agreement a;
  a.check_type = (we_send ? theirs.chkt : ours.chkt) - '0';
  a.long_packets = (ours.capas & kCapaLong) && (theirs.capas & kCapaLong);
  if ((ours.capas & kCapaWindows) && (theirs.capas & kCapaWindows))
    a.window = std::max(1, std::min(ours.window, theirs.window));
  a.send_limit = theirs.maxl;
  // Long packets replace the classic limit; a peer that offers them without giving a length gets
  // 500.
  if (a.long_packets) a.send_limit = std::min(theirs.maxlx > 0 ? theirs.maxlx : 500, kLongMaxLen);
  a.qbin = AgreedQbin(ours.qbin, theirs.qbin);
  // Must come before the repeat prefix is settled, which is compared with the final qbin.
  if (seven_bit && !a.qbin) a.qbin = '&';
  // Both announce the same prefix character, unused by the other prefixes.
  if (ValidPrefix(ours.rept) && ours.rept == theirs.rept && ours.rept != ours.qctl && ours.rept != theirs.qctl &&
      ours.rept != a.qbin)
    a.rept = ours.rept;
  a.attributes = (ours.capas & kCapaAttributes) && (theirs.capas & kCapaAttributes);
  a.send_qctl = ours.qctl;
  a.recv_qctl = theirs.qctl;
  a.timeout_s = theirs.time > 0 ? theirs.time : 10;
  a.npad = theirs.npad;
  a.padc = theirs.padc;
  a.eol = theirs.eol ? theirs.eol : '\n';
  return a;
}

}  // namespace kermit
