/*
 * Sends and receives one file by XMODEM, with 128-byte or 1024-byte blocks and a checksum or CRC.
 * The receiver opens its local file, sends a start character and answers each block with ACK or
 * NAK until the end-of-file byte arrives. The sender waits for that start character, which decides
 * the check, and keeps one frame on the line while the next is already built. Both poll the link's
 * cancel flag and report through its progress object. The registration call at the end must run
 * before the engine table can offer these protocols.
 */
#include "transfer/xmodem.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "transfer/crc.h"
#include "transfer/protocols.h"

namespace {

// The sum wraps at 256: 200 + 100 gives 44.
uint8_t ArithmeticSum(const uint8_t* data, int n) {
  uint8_t sum = 0;
  for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

}  // namespace

// A receiver such as XmodemReceive needs two CANs in a row to stop, so six leave room for losses.
// The backspaces can rub the CANs out of a command line if the other side has already left the
// transfer.
void SendLongAbort(SerialPort& port) {
  static const uint8_t seq[12] = {kCAN, kCAN, kCAN, kCAN, kCAN, kCAN, kBS, kBS, kBS, kBS, kBS, kBS};
  port.Write(seq, sizeof seq);
}

void SendShortAbort(SerialPort& port) {
  static const uint8_t seq[6] = {kCAN, kCAN, kCAN, kBS, kBS, kBS};
  port.Write(seq, sizeof seq);
}

// Returns the whole frame's length: 128 data bytes make 132 with a checksum and 133 with a CRC.
// frame must have room for kMaxXmodemFrame bytes whatever the block size, since all of it is
// cleared first.
int BuildXmodemFrame(const uint8_t* data, uint8_t* frame, XmodemCheck check, int block_size, uint8_t block_number) {
  std::memset(frame, 0, kMaxXmodemFrame);
  frame[0] = block_size == 1024 ? kSTX : kSOH;
  frame[1] = block_number;
  // Number and complement add up to 255, as in 1 and 254, which lets the receiver detect a damaged
  // number.
  frame[2] = static_cast<uint8_t>(255 - block_number);
  std::memcpy(frame + 3, data, static_cast<size_t>(block_size));
  if (check == XmodemCheck::kChecksum) {
    frame[3 + block_size] = ArithmeticSum(data, block_size);
    return block_size + 4;
  }
  uint16_t crc = Crc16XmodemUpdate(data, static_cast<size_t>(block_size));
  // The CRC goes out high byte first, the order in which DecodeXmodemBlock reads it.
  frame[3 + block_size] = static_cast<uint8_t>(crc >> 8);
  frame[4 + block_size] = static_cast<uint8_t>(crc);
  return block_size + 5;
}

// body starts after the header byte, at the block number. The result's data points into body, so
// it is valid only as long as that buffer is unchanged. The length is not checked here; the caller
// does that.
XmodemBlock DecodeXmodemBlock(const uint8_t* body, int block_size, bool crc) {
  XmodemBlock block;
  block.number = body[0];
  block.number_ok = body[1] == static_cast<uint8_t>(255 - body[0]);
  block.data = body + 2;
  const uint8_t* check = block.data + block_size;
  if (crc) {
    uint16_t want = static_cast<uint16_t>(check[0] << 8 | check[1]);
    block.check_ok = Crc16XmodemUpdate(block.data, static_cast<size_t>(block_size)) == want;
  } else {
    block.check_ok = ArithmeticSum(block.data, block_size) == check[0];
  }
  return block;
}

namespace {

const char* ProtocolText(bool crc, int block_size) {
  if (!crc) return "Xmodem Chk";
  return block_size == 1024 ? "1k-Xmodem" : "Xmodem Crc";
}

void SendByte(SerialPort& port, uint8_t b) { port.WriteByte(b); }

}  // namespace

// Returns 1 once the sender's end-of-file byte has been answered and the file has closed well,
// otherwise 0. Each pass of the loop reads one header byte and deals with what follows it.
TransferResult XmodemReceive(TransferLink& link, const std::string& path, int block_size, XmodemCheck check) {
  SerialPort& port = link.port;
  TransferProgress& prog = link.progress;
  const bool crc = check != XmodemCheck::kChecksum;
  const int check_len = crc ? 2 : 1;
  const uint8_t start_char = crc ? kStartCrc : kNAK;
  // The sender may fall back to 128-byte blocks; from then on the rest of
  // the transfer uses them.
  bool use_1k = block_size == 1024;

  prog.Protocol(ProtocolText(crc, block_size));
  prog.FileName(path);

  std::string local = path;
  // The open may change the name, so from here on local, not path, is shown and logged.
  std::unique_ptr<TransferFile> file = link.OpenLocalDownload(&local);
  if (file) prog.FileName(local);
  if (!file) {
    ReportOpenFailure(link);
    prog.CloseDialog(2);
    return 0;
  }

  uint8_t buf[kMaxXmodemFrame];
  // Clears waiting input before the start character goes out, so that old bytes are not taken for
  // the sender's answer.
  PurgeInput(port, (use_1k ? 1024 : 128) + 2 + check_len, 100);
  int timeout = 1000;

  // Blocks count from 1 and the byte wraps, so 0 follows 255.
  uint8_t expected = 1;
  int errors = 0;
  int64_t bytes = 0;
  TransferResult result = 1;
  bool nothing_yet = true;
  SendByte(port, start_char);
  prog.Start();
  prog.LogBegin(Download, local);
  // Until the first block the sender gets the handshake's time at most
  // (a host that answers with something else every few seconds would
  // otherwise keep every read short of its time-out).
  const HandshakeLimit first(link);

  for (;;) {
    if (link.Cancelled()) {
      prog.Status("Transfer Aborted");
      SendLongAbort(port);
      prog.LogAborted(true);
      PurgeInput(port, 1030, 10);
      result = 0;
      break;
    }
    if (!nothing_yet) timeout = 1200;
    // Counts errors in a row: an accepted or repeated block sets it back to 0, so scattered errors
    // on a long transfer do not add up to an abort.
    if (errors >= 10) {
      prog.Status("Transfer Aborted");
      SendLongAbort(port);
      prog.LogAborted(false);
      PurgeInput(port, 1030, 10);
      result = 0;
      prog.CloseDialog(2);
      break;
    }
    if (nothing_yet && first.Over()) {
      ReportNoAnswer(link, Download);
      SendLongAbort(port);
      PurgeInput(port, 1030, 10);
      result = 0;
      prog.CloseDialog(2);
      break;
    }
    int c = port.ReadByte(nothing_yet ? first.Bound(timeout) : timeout);
    if (c < 0) {
      if (c == -2 || link.CarrierLost()) {
        // Jumps to the limit, so that a lost line ends through the same abort branch on the next
        // pass.
        errors = 10;
      } else {
        if (nothing_yet) {
          SendByte(port, start_char);
          prog.Start();
        } else {
          SendByte(port, kNAK);
        }
        ++errors;
      }
      continue;
    }
    // Other bytes are skipped without counting as errors.
    if (c != kSOH && c != kSTX && c != kEOT && c != kCAN) continue;

    // Accepted even before the first block, as for an empty file; nothing has been written then.
    if (c == kEOT) {
      prog.Status("Transfer Complete");
      PurgeInput(port, 1, 1);
      SendByte(port, kACK);
      result = 1;
      prog.Record(Download);
      prog.LogComplete();
      prog.CloseDialog(1);
      break;
    }
    if (c == kCAN) {
      // One CAN may be line noise, so only a second one directly after it cancels. Otherwise it is
      // treated as a damaged header and answered with NAK.
      if (port.ReadByte(timeout) == kCAN) {
        prog.Status("Sender Canceled");
        PurgeInput(port, 1, 1);
        result = 0;
        prog.LogText("Sender Aborted on ");
        prog.CloseDialog(2);
        break;
      }
      prog.Status("Header Error");
      PurgeInput(port, 1030, 10);
      SendByte(port, kNAK);
      timeout = 1000;
      ++errors;
      continue;
    }

    // A block: the header byte says how long it is. A 1K receiver accepts
    // 128-byte blocks (a sender that falls back near the end of the file).
    const int size = c == kSTX ? 1024 : 128;
    // Number, complement, data and check: 1024 + 2 + 2 = 1028 for a 1K block with CRC.
    const int frame_len = size + 2 + check_len;
    // The decoder runs before the length test, so after a short read it must find zeros and not
    // bytes of the previous block.
    std::memset(buf, 0, sizeof buf);
    int n = ReadFull(port, buf, frame_len, 100);
    if (n > 0) nothing_yet = false;
    const XmodemBlock block = DecodeXmodemBlock(buf, size, crc);
    // With only one byte read, number 255 would match the zeroed second byte (255 - 255 = 0),
    // hence the test for two.
    const bool pair_ok = n >= 2 && block.number_ok;
    if (use_1k && c == kSOH && n == frame_len && pair_ok && block.number == 0) {
      // A YMODEM header block offered to an XMODEM-1K receiver.
      char msg[40];
      snprintf(msg, sizeof msg, "Received Block %d", buf[0]);
      prog.Status(msg);
      SendByte(port, kACK);
      timeout = 1000;
      prog.Start();
      continue;
    }
    if (n < frame_len || !pair_ok) {
      // If no body byte came, no reply is sent here; the error is counted and the next header wait
      // prompts the sender when it times out.
      if (n > 0 && buf[0] != 0) {
        char msg[40];
        snprintf(msg, sizeof msg, "Short Block %d %d", buf[0], n < 0 ? 0 : n);
        prog.Status(msg);
        PurgeInput(port, frame_len, 10);
        SendByte(port, kNAK);
      }
      timeout = 1000;
      ++errors;
      continue;
    }
    const uint8_t* data = block.data;
    if (!block.check_ok) {
      prog.Status(crc ? "Crc Error" : "Chksum Error");
      PurgeInput(port, 1, 1);
      SendByte(port, kNAK);
      ++errors;
      timeout = 1000;
      continue;
    }
    // After an accepted 128-byte block, a short block numbered 0 is no longer taken for a YMODEM
    // header.
    if (c == kSOH) use_1k = false;
    // The cast keeps the comparison in one byte: when expected has wrapped to 0, the previous
    // block is 255 and not -1.
    if (buf[0] == static_cast<uint8_t>(expected - 1)) {
      // The sender missed our ACK and repeated the block.
      SendByte(port, kACK);
      errors = 0;
      continue;
    }
    // Any other number means that a block was lost or the sides are out of step. A NAK only
    // repeats the current block, so the transfer cannot recover and ends.
    if (buf[0] != expected) {
      prog.Status("Block Number Error");
      PurgeInput(port, 1, 1);
      SendShortAbort(port);
      prog.LogAborted(false);
      result = 0;
      prog.CloseDialog(2);
      break;
    }
    SendByte(port, kACK);
    // Blocks are counted and written whole, padding included: a 300-byte file arrives as three
    // 128-byte blocks, 384 bytes.
    bytes += size;
    prog.Bytes(bytes);
    if (file->Write(data, size) != size) {
      // A full disk must not leave a file that looks complete without
      // telling the user.
      SendShortAbort(port);
      prog.Status("Transfer Aborted");
      prog.LogAborted(false);
      result = 0;
      prog.CloseDialog(2);
      break;
    }
    ++expected;
    prog.MaybeCps(bytes);
    errors = 0;
  }

  // A failed close turns a finished transfer into a failed one; a transfer that has already failed
  // keeps its own status and log entry.
  if (!file->Close() && result != 0) {
    prog.Status("Transfer Aborted");
    prog.LogAborted(false);
    result = 0;
  }
  link.clock.SleepMs(1000);
  return result;
}

// Returns 1 when the receiver has acknowledged all blocks, otherwise 0. The outer loop advances
// block by block, and the inner one repeats a block until it is acknowledged or given up.
TransferResult XmodemSend(TransferLink& link, const std::string& path, int block_size, XmodemCheck check) {
  SerialPort& port = link.port;
  TransferProgress& prog = link.progress;

  std::unique_ptr<TransferFile> file = link.files.OpenRead(path);
  if (!file) {
    prog.CloseDialog(2);
    return 0;
  }
  prog.FileName(path);
  const int64_t length = file->Size();
  prog.FileSize(length);
  const int64_t total_blocks = length / block_size;
  // The estimate counts 128-byte blocks, whatever the block size in use.
  prog.TimeLeft(length / 128);
  prog.Status(check == XmodemCheck::kChecksum ? "Waiting for NAK" : "Waiting for C");

  int start = -1;
  const HandshakeLimit first(link);
  for (int i = 0; i < 100 && !link.Cancelled() && !first.Over(); ++i) {
    int c = port.ReadByte(first.Bound(100));
    if (c == kNAK || c == kStartCrc) {
      start = c;
      break;
    }
    // Unlike a time-out, -2 ends the wait at once.
    if (c == -2) break;
  }
  if (start < 0) {
    file->Close();
    if (link.Cancelled()) {
      link.clock.SleepMs(2000);
      prog.Status("Timeout");
    } else {
      ReportNoAnswer(link, Upload);
    }
    prog.CloseDialog(2);
    return 0;
  }
  // The receiver's start character decides the check, whatever was asked.
  const XmodemCheck used = start == kNAK ? XmodemCheck::kChecksum : XmodemCheck::kCrc;
  prog.Protocol(ProtocolText(used == XmodemCheck::kCrc, block_size));
  // Write therefore sends frame_len + 1 bytes, the length that BuildXmodemFrame returns: 128 + 4 +
  // 1 = 133 with CRC.
  const int frame_len = block_size + (used == XmodemCheck::kCrc ? 4 : 3);  // after the header byte

  prog.Status("Sending File");
  link.clock.SleepMs(kStartSettleMs);
  prog.Start();
  prog.LogBegin(Upload, path);

  uint8_t data[1024];
  // One frame is on the line, or being repeated, while the other holds the block after it; cur
  // says which is which.
  uint8_t frames[2][kMaxXmodemFrame];
  uint8_t block_number = 1;
  std::memset(data, 0, sizeof data);
  int64_t got = file->Read(data, block_size);
  // An empty file builds no frame, skips the loop and goes straight to the end-of-file byte.
  if (got > 0) BuildXmodemFrame(data, frames[0], used, block_size, block_number);

  int cur = 0;
  int64_t acked = 0;
  bool aborted = false;
  while (got > 0 && !aborted) {
    if (link.Cancelled()) {
      aborted = true;
      SendLongAbort(port);
      prog.LogAborted(true);
      break;
    }
    int retries = 0;
    bool next_built = false;
    int64_t next_got = 0;
    const int sent = cur;
    for (;;) {
      port.Write(frames[sent], frame_len + 1);
      // A 1K block counts as eight: with 10 blocks in all and 3 acknowledged, 7 * 8 = 56 remain.
      prog.TimeLeft((total_blocks - acked) * (block_size == 1024 ? 8 : 1));
      prog.Bytes(block_size * acked);
      if (acked > 0) prog.Cps(prog.RateSince(frame_len * acked));
      if (!next_built) {
        // Read ahead while the frame is on its way.
        retries = 0;
        // Cleared before each read, so a short last block is padded with zeros.
        std::memset(data, 0, sizeof data);
        next_got = file->Read(data, block_size);
        if (next_got > 0)
          BuildXmodemFrame(data, frames[1 - sent], used, block_size, static_cast<uint8_t>(block_number + 1));
        // Read ahead only once per block: a repeat must not read again, or a block of the file
        // would be skipped.
        next_built = true;
      }

      int answer = -1;  // -1: time-out
      bool final_timeout = false;
      // Up to nine reads for one answer. Silence on the ninth, a lost carrier or -2 gives up for
      // good, while noise on the ninth only leads to a repeat.
      for (int i = 1; i <= 9; ++i) {
        int c = port.ReadByte(100);
        if (c == -2) {
          final_timeout = true;
          break;
        }
        if (c < 0) {
          if (i == 9 || link.CarrierLost()) {
            final_timeout = true;
            break;
          }
          continue;
        }
        if (c == kACK || c == kNAK || c == kCAN) {
          answer = c;
          break;
        }
        // Line noise or a confused receiver: let it settle, then listen on.
        if (!link.Cancelled()) link.clock.SleepMs(1000);
        if (link.Cancelled()) break;
        PurgeInput(port, 1, 1);
        if (i == 9) break;
      }

      if (answer == kACK) {
        ++acked;
        ++block_number;
        // Swaps the frames: the block read ahead becomes the current one, and got, its length,
        // ends the loop when nothing was left to read.
        cur = 1 - sent;
        got = next_got;
        break;
      }
      // Here a single CAN is enough to stop, whereas XmodemReceive asks for two.
      if (answer == kCAN) {
        prog.Status("Remote Can");
        aborted = true;
        SendByte(port, kCAN);
        SendByte(port, kCAN);
        prog.LogAborted(true);
        break;
      }
      prog.Status(answer == kNAK ? "Transmit error" : "Timeout");
      ++retries;
      if (final_timeout || retries >= 10) {
        aborted = true;
        break;
      }
      if (link.Cancelled()) {
        // Cancelled while retrying: stop now rather than after ten tries.
        SendLongAbort(port);
        prog.LogAborted(true);
        aborted = true;
        break;
      }
      PurgeInput(port, 1, 1);
      if (answer == kNAK) link.clock.SleepMs(1000);
    }
  }
  file->Close();

  if (!aborted) {
    prog.Bytes(block_size * acked);
    if (acked > 0) prog.Cps(prog.RateSince(frame_len * acked));
    prog.Record(Upload);
    prog.LogComplete();
    // Tries up to twelve times for an ACK, but the result is 1 even if none comes, as the blocks
    // themselves have been acknowledged.
    for (int i = 0; i < 12; ++i) {
      prog.Status("Sending EOT");
      SendByte(port, kEOT);
      if (port.ReadByte(1000) == kACK) break;
    }
    prog.CloseDialog(1);
    return 1;
  }
  prog.Status("Aborted");
  prog.LogAborted(true);
  prog.CloseDialog(2);
  return 0;
}

namespace {
// Block size and check are template arguments, so each instance has the plain (link, request)
// signature that RegisterTransferEngine is given.
template <int kBlock, XmodemCheck kCheck>
TransferResult ReceiveFile(TransferLink& link, const TransferRequest& request) {
  // Must be set before XmodemReceive, which opens the local file through the link.
  link.replace_existing = request.replace_existing;
  return XmodemReceive(link, link.LocalDownloadPath(request.file_name), kBlock, kCheck);
}
template <int kBlock, XmodemCheck kCheck>
TransferResult SendFile(TransferLink& link, const TransferRequest& request) {
  return XmodemSend(link, request.file_name, kBlock, kCheck);
}
template <int kBlock, XmodemCheck kCheck>
void RegisterBoth(TransferProtocol protocol) {
  RegisterTransferEngine(protocol, Download, ReceiveFile<kBlock, kCheck>, EngineFrame::kPausedLineMode);
  RegisterTransferEngine(protocol, Upload, SendFile<kBlock, kCheck>, EngineFrame::kPausedLineMode);
}
}  // namespace

// Registers three protocols in both directions, six engines in all, each run with the receive
// thread paused and the transfer line mode set.
void RegisterXmodemEngines() {
  RegisterBoth<128, XmodemCheck::kChecksum>(XmodemChecksum);
  RegisterBoth<128, XmodemCheck::kCrc>(XmodemCrc);
  RegisterBoth<1024, XmodemCheck::kCrc>(Xmodem1K);
}
